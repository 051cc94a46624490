#pragma once

#include "gui/app/page.h"

#include "core/model/result.h"
#include "core/model/rule.h"

class ConditionRulesSection;
class RuleStore;
class QComboBox;
class QDialog;
class QLineEdit;
class QScrollArea;
class QSpacerItem;
class QTabWidget;
class QVBoxLayout;

// The rules page: the rules in force, the deleted categories, and every way of changing them.
class RulesPage : public Page {
    Q_OBJECT
  public:
    RulesPage(QWidget* master, RuleStore& rules);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  public:
    void _load_rules();
    void _add_rule_item(const QString& category, const Rule& rule, bool is_modified = false);
    void _add_deleted_rule_item(const QString& category, const Rule& rule);
    static QString _get_category_icon(const QString& category);
    void _add_new_rule();
    void _edit_rule(const QString& category, const Rule& rule);
    void _delete_category(const QString& category);
    void _confirm_delete(const QString& category, QDialog* window);
    void _restore_category(const QString& category);
    void _restore_all_rules();
    void _quick_add_extension();
    void _clear_custom_rules();
    void _show_message(const QString& message, const QString& msg_type = QStringLiteral("info"));

    RuleStore& store;
    QLineEdit* quick_ext_entry = nullptr;
    QComboBox* category_combo = nullptr;
    QTabWidget* tabview = nullptr;
    QWidget* current_tab = nullptr;
    QWidget* deleted_tab = nullptr;
    QScrollArea* rules_list = nullptr;
    QScrollArea* deleted_list = nullptr;
    ConditionRulesSection* condition_section = nullptr;

  private:
    // Two category rows.
    static constexpr int CATEGORY_ROWS_MIN_HEIGHT = 120;
    QWidget* header_row = nullptr;
    QSpacerItem* header_gap = nullptr;

    // After a rule change's own notice: tells the user when the rules file could not be written.
    void _warn_if_unsaved(const Result<void>& saved);
    void _create_widgets();
    QWidget* _create_header();
    QWidget* _create_quick_add();
    QWidget* _create_tabs();
    QWidget* _create_bottom_bar();
    void _fill_combo(const QStringList& names);
    void _open_rule_dialog(const QString& category, const QStringList& extensions,
                           const QString& folder);

    QVBoxLayout* rule_rows = nullptr;
    QVBoxLayout* deleted_rows = nullptr;
};

// The extension text of a rule row: the first `shown` extensions and, beyond them (or always,
// with always_count), " ... 共{n}种".
QString extension_summary(const QStringList& extensions, int shown, bool always_count);
