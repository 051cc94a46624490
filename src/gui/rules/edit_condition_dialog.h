#pragma once

#include <functional>
#include <optional>

#include "core/model/condition_rule.h"
#include "core/model/file_item.h"
#include "gui/widgets/dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class RulePreviewBox;

// Adds a condition rule or edits one: its name, its conditions built from fields, and the
// folder template with its parts as buttons. Tells saved the rule once it is valid.
class EditConditionDialog : public ChildWindow {
    Q_OBJECT
  public:
    EditConditionDialog(QWidget* master, const std::optional<ConditionRule>& rule,
                        std::function<void(const ConditionRule&)> saved);

    void _on_save();
    // The rule the fields describe, or why they describe none.
    std::optional<ConditionRule> rule_from_fields(QString& problem) const;
    // The rule the fields describe as they are (name and folder possibly empty); problem says
    // where a size or a number of days is none.
    ConditionRule fields_rule(QString& problem) const;

    QComboBox* example_combo = nullptr;  // 示例: fills the fields with an example rule
    QLineEdit* name_entry = nullptr;
    QLineEdit* contains_entry = nullptr;
    QLineEdit* matches_entry = nullptr;
    QLineEdit* ext_entry = nullptr;
    QLineEdit* min_size_entry = nullptr;
    QComboBox* min_unit_combo = nullptr;
    QLineEdit* max_size_entry = nullptr;
    QComboBox* max_unit_combo = nullptr;
    QLineEdit* older_entry = nullptr;
    QLineEdit* newer_entry = nullptr;
    QComboBox* kind_combo = nullptr;
    QLineEdit* content_contains_entry = nullptr;
    QLineEdit* content_matches_entry = nullptr;
    QComboBox* match_combo = nullptr;  // 全部满足 or 任一满足
    QLabel* advanced_label = nullptr;  // shown for a rule with groups, which are kept as they are
    QLabel* pdf_note = nullptr;        // shown where this build reads no PDF text
    QLineEdit* folder_entry = nullptr;
    QLabel* folder_problem = nullptr;
    QLineEdit* rename_entry = nullptr;  // 重命名为: a name template, empty for none
    QLabel* rename_example = nullptr;   // what it makes of a sample photo, or why it cannot
    RulePreviewBox* preview = nullptr;  // the files of the last scan the rule takes

    // Shows a rule in the fields (an example chosen, or the rule edited).
    void show_rule(const ConditionRule& rule);

  private:
    void _create_widgets(const std::optional<ConditionRule>& rule,
                         std::optional<QList<FileItem>> scanned);
    void _show_error(const QString& message);
    // Any field changed: the preview counts again.
    void _rule_edited();

    std::function<void(const ConditionRule&)> saved;
    std::vector<ConditionGroup> kept_groups;  // the edited rule's, written back unchanged
};

// The words of a typed list: separated by commas (also Chinese ones), "、" or semicolons; spaces
// inside a word are kept.
QStringList split_words(const QString& text);
