// The sorting page's choices as the settings file keeps them, under "sorting/".
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

#include "gui/sort/classify_page.h"

void ClassifyPage::restore_settings(const QSettings& settings) {
    if (settings.value(QStringLiteral("sorting/mode")).toString() == QStringLiteral("move")) {
        findChild<QRadioButton*>(QStringLiteral("move_radio"))->setChecked(true);
        _on_mode_change();
    }
    deep_scan_var->setChecked(settings.value(QStringLiteral("sorting/deep_scan")).toBool());
    keep_folders_var->setChecked(settings.value(QStringLiteral("sorting/keep_folders")).toBool());
    if (const std::optional<DuplicateChoice> choice = duplicate_choice_of_key(
            settings.value(QStringLiteral("sorting/duplicates")).toString())) {
        duplicates_var->setCurrentIndex(duplicates_var->findData(static_cast<int>(*choice)));
    }
    if (const std::optional<SimilarChoice> choice =
            similar_choice_of_key(settings.value(QStringLiteral("sorting/similar")).toString())) {
        similar_var->setCurrentIndex(similar_var->findData(static_cast<int>(*choice)));
    }
    if (const std::optional<Similarity> level =
            similarity_of_key(settings.value(QStringLiteral("sorting/similarity")).toString())) {
        similarity_var->setCurrentIndex(similarity_var->findData(static_cast<int>(*level)));
    }
    remove_empty_var->setChecked(
        settings.value(QStringLiteral("sorting/remove_empty_folders")).toBool());
    // New settings keep albums whole.
    if (const std::optional<AlbumStyle> style = value_of_key(
            ALBUM_STYLES, settings.value(QStringLiteral("sorting/albums")).toString())) {
        albums_var->setCurrentIndex(albums_var->findData(static_cast<int>(*style)));
    }
    confirm_runs = settings.value(QStringLiteral("sorting/confirm_runs"), true).toBool();
    source_entry->setText(settings.value(QStringLiteral("sorting/source")).toString());
    target_entry->setText(settings.value(QStringLiteral("sorting/target")).toString());
}

void ClassifyPage::save_settings(QSettings& settings) const {
    settings.setValue(QStringLiteral("sorting/mode"), mode);
    settings.setValue(QStringLiteral("sorting/deep_scan"), deep_scan);
    settings.setValue(QStringLiteral("sorting/keep_folders"), keep_folders);
    settings.setValue(QStringLiteral("sorting/duplicates"), duplicate_choice_key(duplicates));
    settings.setValue(QStringLiteral("sorting/similar"), similar_choice_key(similar));
    settings.setValue(QStringLiteral("sorting/similarity"), similarity_key(similarity));
    settings.setValue(QStringLiteral("sorting/albums"), key_of(ALBUM_STYLES, albums));
    settings.setValue(QStringLiteral("sorting/remove_empty_folders"), remove_empty_folders);
    settings.setValue(QStringLiteral("sorting/confirm_runs"), confirm_runs);
    settings.setValue(QStringLiteral("sorting/source"), source_entry->text());
    settings.setValue(QStringLiteral("sorting/target"), target_entry->text());
}
