#pragma once

#include <QStringList>

#include <functional>

#include "core/model/result.h"
#include "gui/widgets/dialogs.h"

class RuleStore;
class QComboBox;
class QLabel;
class QLineEdit;

// Adds a category (no category given) or edits one: name, extensions and target folder.
class EditRuleDialog : public ChildWindow {
    Q_OBJECT
  public:
    // callback: after a save, with whether the rules file could be written.
    using Saved = std::function<void(const Result<void>& saved)>;
    EditRuleDialog(QWidget* master, RuleStore& rules, const QString& category = QString(),
                   const QStringList& extensions = QStringList(), const QString& folder = QString(),
                   Saved callback = {});

    void _on_save();
    void _on_cancel();
    void _show_error(const QString& message);

    RuleStore& store;
    const QString category;
    const QStringList extensions;
    const QString folder;
    Saved callback;
    // Told, after a save, which extensions the saved category took from others.
    std::function<void(const QStringList& moved)> on_moved;
    bool result = false;
    QLineEdit* name_entry = nullptr;
    QLineEdit* ext_entry = nullptr;
    QLineEdit* folder_entry = nullptr;
    QComboBox* date_combo = nullptr;  // 按日期分文件夹：不分 / 按年 / 按年月 / 按年月日
    QLineEdit* rename_entry = nullptr;  // 重命名为: a name template, empty for none
    QLabel* rename_example = nullptr;   // what the template makes of a sample photo

  private:
    void _setup_window(QWidget* master);
    void _create_widgets();
};

// The extensions of a typed list, in order, repeats kept: separated by commas (also Chinese
// ones), "、", semicolons or white space.
QStringList split_extensions(const QString& text);

// The line below a "重命名为" field: what the template typed makes of a sample photo, as it is
// typed ("不改名" while the field is empty). Both rule editors show it.
QLabel* make_rename_example(QLineEdit* rename_entry);

// Makes category the only holder of each extension: one line "已将 {ext} 从 {old} 移到 {new}"
// per category an extension was taken from, and whether the rules file could be written.
struct MovedExtensions {
    QStringList lines;
    Result<void> saved;
};
MovedExtensions move_extensions_to(RuleStore& rules, const QStringList& extensions,
                                   const QString& category);
