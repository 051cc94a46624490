#include "gui/app/settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

#include "core/platform/app_folders.h"
#include "gui/app/main_window.h"
#include "gui/app/screen_fit.h"
#include "gui/sort/classify_page.h"

namespace {

QString& settings_override() {
    static QString path;
    return path;
}

ClassifyPage& sorting_page(const MainWindow& window) {
    return *static_cast<ClassifyPage*>(window.pages.at(QStringLiteral("classify")));
}

}  // namespace

QString settings_path() {
    if (!settings_override().isEmpty()) {
        return settings_override();
    }
    return QDir(config_folder()).filePath(QStringLiteral("settings.ini"));
}

void set_settings_path(const QString& path) {
    settings_override() = path;
}

void restore_settings(MainWindow& window) {
    const QSettings settings(settings_path(), QSettings::IniFormat);
    if (settings.contains(QStringLiteral("window/geometry"))) {
        window.restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
        keep_inside_area(&window);  // a screen taken away since, or a smaller one
    }
    ClassifyPage& page = sorting_page(window);
    if (settings.value(QStringLiteral("sorting/mode")).toString() == QStringLiteral("move")) {
        page.findChild<QRadioButton*>(QStringLiteral("move_radio"))->setChecked(true);
        page._on_mode_change();
    }
    page.deep_scan_var->setChecked(settings.value(QStringLiteral("sorting/deep_scan")).toBool());
    page.keep_folders_var->setChecked(
        settings.value(QStringLiteral("sorting/keep_folders")).toBool());
    if (const std::optional<DuplicateChoice> choice = duplicate_choice_of_key(
            settings.value(QStringLiteral("sorting/duplicates")).toString())) {
        page.duplicates_var->setCurrentIndex(
            page.duplicates_var->findData(static_cast<int>(*choice)));
    }
    page.remove_empty_var->setChecked(
        settings.value(QStringLiteral("sorting/remove_empty_folders")).toBool());
    // New settings keep albums whole.
    if (const std::optional<AlbumStyle> style = value_of_key(
            ALBUM_STYLES, settings.value(QStringLiteral("sorting/albums")).toString())) {
        page.albums_var->setCurrentIndex(page.albums_var->findData(static_cast<int>(*style)));
    }
    page.source_entry->setText(settings.value(QStringLiteral("sorting/source")).toString());
    page.target_entry->setText(settings.value(QStringLiteral("sorting/target")).toString());
}

void save_settings(const MainWindow& window) {
    QSettings settings(settings_path(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/geometry"), window.saveGeometry());
    const ClassifyPage& page = sorting_page(window);
    settings.setValue(QStringLiteral("sorting/mode"), page.mode);
    settings.setValue(QStringLiteral("sorting/deep_scan"), page.deep_scan);
    settings.setValue(QStringLiteral("sorting/keep_folders"), page.keep_folders);
    settings.setValue(QStringLiteral("sorting/duplicates"), duplicate_choice_key(page.duplicates));
    settings.setValue(QStringLiteral("sorting/albums"), key_of(ALBUM_STYLES, page.albums));
    settings.setValue(QStringLiteral("sorting/remove_empty_folders"), page.remove_empty_folders);
    settings.setValue(QStringLiteral("sorting/source"), page.source_entry->text());
    settings.setValue(QStringLiteral("sorting/target"), page.target_entry->text());
    settings.sync();
}
