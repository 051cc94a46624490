#include "gui/app/settings.h"

#include <QDir>
#include <QSettings>

#include "core/platform/app_folders.h"
#include "gui/app/main_window.h"
#include "gui/app/screen_fit.h"

namespace {

QString& settings_override() {
    static QString path;
    return path;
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
    for (const auto& [name, page] : window.pages) {
        page->restore_settings(settings);
    }
}

void save_settings(const MainWindow& window) {
    QSettings settings(settings_path(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/geometry"), window.saveGeometry());
    for (const auto& [name, page] : window.pages) {
        page->save_settings(settings);
    }
    settings.sync();
}
