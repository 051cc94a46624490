#include "gui/rules/rules_page.h"
#include <QSpacerItem>
#include "gui/widgets/page_scroll.h"

#include "core/platform/windows_names.h"
#include "core/rules/builtin_rules.h"
#include "core/rules/condition_rules.h"
#include "core/rules/name_template.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/model/rule.h"
#include "gui/rules/condition_rules_section.h"
#include "gui/rules/edit_rule_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"

namespace {

constexpr int CURRENT_ROW_EXTENSIONS = 16;
constexpr int DELETED_ROW_EXTENSIONS = 5;

QLabel* caption(const QString& text) {
    return make_label(text, 13);
}

// A row of either list: a coloured frame for one category, laid out left to right.
QHBoxLayout* make_rule_row(QFrame* row, const QString& kind, const QString& category) {
    row->setObjectName(kind);
    row->setProperty("role", kind == QStringLiteral("rule_row") ? QStringLiteral("panel") : kind);
    row->setProperty("category", category);
    auto* content = new QHBoxLayout(row);
    content->setContentsMargins(15, 8, 15, 8);
    return content;
}

}  // namespace

QString extension_summary(const QStringList& extensions, int shown, bool always_count) {
    QString text = extensions.mid(0, shown).join(QStringLiteral(", "));
    if (always_count || extensions.size() > shown) {
        text += QStringLiteral(" ... 共%1种").arg(extensions.size());
    }
    return text;
}

RulesPage::RulesPage(QWidget* master, RuleStore& rules) : Page(master), store(rules) {
    setObjectName(QStringLiteral("rules_page"));
    setProperty("role", QStringLiteral("page"));
    _create_widgets();
    _load_rules();
}

// The categories keep room for two where the page scrolls.
void RulesPage::_create_widgets() {
    QVBoxLayout* column = make_scrolling_page(this);
    header_row = _create_header();
    column->addWidget(header_row);
    header_gap = new QSpacerItem(0, 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(header_gap);
    column->addWidget(_create_quick_add());
    column->addSpacing(10);
    condition_section = new ConditionRulesSection(this, store);
    connect(condition_section, &ConditionRulesSection::changed, this,
            [this](const QString& notice, const Result<void>& saved) {
                if (!notice.isEmpty()) {
                    _show_message(notice, QStringLiteral("success"));
                }
                _warn_if_unsaved(saved);
            });
    column->addWidget(condition_section);
    column->addSpacing(10);
    column->addWidget(_create_tabs(), 1);
    column->addSpacing(15);
    column->addWidget(_create_bottom_bar());
}

// The title; "➕ 添加新规则" stands beside the tabs of the categories it adds to.
QWidget* RulesPage::_create_header() {
    auto* header = make_group();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(
        make_label(QStringLiteral("⚙️ 规则管理"), 22, true, QStringLiteral("text")));
    row->addStretch(1);
    return header;
}

// A window lower than the nominal one leaves the title out (the sidebar and the status line name
// the page): a laptop's screen shows four categories.
void RulesPage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    const bool low = window()->height() < UI_CONFIG.window.height;
    header_row->setVisible(!low);
    header_gap->changeSize(0, low ? 0 : 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    header_row->parentWidget()->layout()->invalidate();
}

QWidget* RulesPage::_create_quick_add() {
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("quick_add_box"));
    box->setProperty("role", QStringLiteral("panel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    column->addWidget(make_label(QStringLiteral("快速添加扩展名到已有分类"), 15, true));

    // Each caption beside its field: the box takes one line less of the categories' room.
    auto* inputs = new QHBoxLayout();
    inputs->setSpacing(10);
    auto* ext_column = new QHBoxLayout();
    ext_column->setSpacing(5);
    ext_column->addWidget(caption(QStringLiteral("扩展名:")));
    quick_ext_entry = new QLineEdit();
    quick_ext_entry->setObjectName(QStringLiteral("quick_ext_entry"));
    quick_ext_entry->setPlaceholderText(QStringLiteral(".pdf"));
    quick_ext_entry->setFixedHeight(38);
    set_font(quick_ext_entry, 14);
    ext_column->addWidget(quick_ext_entry, 1);
    inputs->addLayout(ext_column, 1);

    auto* category_column = new QHBoxLayout();
    category_column->setSpacing(5);
    category_column->addWidget(caption(QStringLiteral("选择分类:")));
    category_combo = new QComboBox();
    category_combo->setObjectName(QStringLiteral("category_combo"));
    category_combo->setEditable(true);
    category_combo->setInsertPolicy(QComboBox::NoInsert);
    category_combo->setFixedHeight(38);
    set_font(category_combo, 14);
    set_font(category_combo->view(), 14);
    const RuleMap rules = store.all_rules();
    QStringList names;
    for (const auto& [name, rule] : rules) {
        names.append(name);
    }
    _fill_combo(names);
    category_column->addWidget(category_combo, 1);
    inputs->addLayout(category_column, 1);

    auto* add = make_button(QStringLiteral("添加"), 14, QStringLiteral("primary"), 90, 38);
    add->setObjectName(QStringLiteral("quick_add_btn"));
    connect(add, &QPushButton::clicked, this, [this] { _quick_add_extension(); });
    inputs->addWidget(add);
    column->addLayout(inputs);
    return box;
}

QWidget* RulesPage::_create_tabs() {
    tabview = new QTabWidget();
    tabview->setObjectName(QStringLiteral("tabview"));
    const auto make_tab = [](QScrollArea* list) {
        auto* tab = new QWidget();
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(5, 5, 5, 5);
        layout->addWidget(list);
        return tab;
    };
    rules_list = make_list(QStringLiteral("rules_list"), &rule_rows);
    deleted_list = make_list(QStringLiteral("deleted_list"), &deleted_rows);
    current_tab = make_tab(rules_list);
    current_tab->setObjectName(QStringLiteral("current_tab"));
    deleted_tab = make_tab(deleted_list);
    deleted_tab->setObjectName(QStringLiteral("deleted_tab"));
    tabview->addTab(current_tab, QStringLiteral("📋 当前生效规则"));
    tabview->addTab(deleted_tab, QStringLiteral("🗑️ 已删除规则"));
    set_font(tabview, 13);
    auto* add = make_button(QStringLiteral("➕ 添加新规则"), 14, QStringLiteral("success"), 130, 34);
    add->setObjectName(QStringLiteral("add_rule_btn"));
    connect(
        add, &QPushButton::clicked, this, [this] { _add_new_rule(); }, Qt::QueuedConnection);
    tabview->setCornerWidget(add, Qt::TopRightCorner);
    rules_list->setMinimumHeight(CATEGORY_ROWS_MIN_HEIGHT);
    deleted_list->setMinimumHeight(CATEGORY_ROWS_MIN_HEIGHT);
    return tabview;
}

QWidget* RulesPage::_create_bottom_bar() {
    auto* bar = make_group();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* restore_all =
        make_button(QStringLiteral("🔄 恢复所有默认规则"), 14, QStringLiteral("warning"), 180, 45);
    restore_all->setObjectName(QStringLiteral("restore_all_btn"));
    connect(restore_all, &QPushButton::clicked, this, [this] { _restore_all_rules(); });
    auto* clear = make_button(QStringLiteral("🗑️ 清空所有自定义规则"), 14,
                              QStringLiteral("outline_danger"), 180, 45);
    clear->setObjectName(QStringLiteral("clear_custom_btn"));
    connect(clear, &QPushButton::clicked, this, [this] { _clear_custom_rules(); });
    row->addWidget(restore_all);
    row->addStretch(1);
    row->addWidget(clear);
    return bar;
}

void RulesPage::_fill_combo(const QStringList& names) {
    if (names.isEmpty()) {
        const QString shown = category_combo->currentText();
        category_combo->clear();
        category_combo->setEditText(shown);
        return;
    }
    category_combo->clear();
    category_combo->addItems(names);
    category_combo->setCurrentIndex(0);
}

void RulesPage::_load_rules() {
    if (condition_section != nullptr) {
        condition_section->load();
    }
    clear_rows(rule_rows);
    clear_rows(deleted_rows);
    const RuleMap rules = store.all_rules();
    QStringList names;
    for (const auto& [name, rule] : rules) {
        names.append(name);
    }
    _fill_combo(names);
    for (const auto& [name, rule] : rules) {
        // Changed by an edit, or a built-in one by extensions quick-added to it.
        const bool quick_added = store.has_quick_added(name) && DEFAULT_RULES.count(name) > 0;
        _add_rule_item(name, rule, store.is_rule_modified(name) || quick_added);
    }
    const QStringList deleted = store.deleted_categories();
    const RuleMap defaults = store.default_rules();
    int listed = 0;
    for (const QString& name : deleted) {
        // A deleted built-in category shows its built-in rule; any other deleted category that a
        // layer still holds shows the rule it will have once restored.
        const auto builtin = defaults.find(name);
        const std::optional<Rule> rule = builtin != defaults.end()
                                             ? std::optional<Rule>(builtin->second)
                                             : store.rule_if_restored(name);
        if (rule) {
            _add_deleted_rule_item(name, *rule);
            ++listed;
        }
    }
    if (listed == 0) {
        auto* empty =
            make_label(QStringLiteral("暂无已删除的规则"), 15, false, QStringLiteral("text_light"));
        empty->setObjectName(QStringLiteral("empty_label"));
        empty->setAlignment(Qt::AlignCenter);
        append_row(deleted_rows, empty, 0, 20, 20);
    }
}

QString RulesPage::_get_category_icon(const QString& category) {
    return category_icon(category);
}

void RulesPage::_add_rule_item(const QString& category, const Rule& rule, bool is_modified) {
    auto* row = new QFrame();
    QHBoxLayout* content = make_rule_row(row, QStringLiteral("rule_row"), category);

    // One line a category, its extensions beside its name (whole on hover): a laptop's screen
    // shows four of them, one at 150 % two.
    auto* left = new QHBoxLayout();
    left->setSpacing(12);
    auto* name_line = new QHBoxLayout();
    auto* name = make_label(_get_category_icon(category) + category, 16, true);
    name->setObjectName(QStringLiteral("rule_name"));
    name_line->addWidget(name);
    if (is_modified) {
        name_line->addSpacing(8);
        auto* marker = make_label(QStringLiteral("(已修改)"), 12, false, QStringLiteral("warning"));
        marker->setObjectName(QStringLiteral("modified_marker"));
        name_line->addWidget(marker);
    }
    left->addLayout(name_line);
    auto* extensions = make_label(extension_summary(rule.extensions, CURRENT_ROW_EXTENSIONS, false),
                                  13, false, QStringLiteral("text_light"));
    extensions->setObjectName(QStringLiteral("rule_extensions"));
    extensions->setToolTip(rule.extensions.join(QStringLiteral(", ")));
    extensions->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    left->addWidget(extensions, 1);
    content->addLayout(left, 1);

    // Date folders are part of where the files go: "→ 图片 · 按年月".
    const DateFolders spread = store.date_folders(category);
    auto* folder = make_label(
        QStringLiteral("→ ") + rule.folder +
            (spread == DateFolders::none ? QString()
                                         : QStringLiteral(" · ") + date_folders_text(spread)),
        14, false, QStringLiteral("primary"));
    folder->setObjectName(QStringLiteral("rule_folder"));
    folder->setMinimumWidth(90);
    folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    content->addWidget(folder);
    // A folder Windows cannot make, read from the file: the category is ignored, and says why.
    if (const QString problem = windows_path_problem(rule.folder); !problem.isEmpty()) {
        auto* invalid =
            make_label(QStringLiteral("⚠️ 无效"), 12, false, QStringLiteral("danger"));
        invalid->setObjectName(QStringLiteral("invalid_marker"));
        invalid->setToolTip(problem);
        content->addSpacing(8);
        content->addWidget(invalid);
    }
    // A name template, and "⚠️ 无效" where one read from the file cannot work (it is
    // ignored).
    if (const QString rename = store.rename_template(category); !rename.isEmpty()) {
        const Result<NameTemplate> parsed = NameTemplate::parse(rename);
        auto* renamed = make_label(
            parsed ? QStringLiteral("✏️ ") + rename : QStringLiteral("⚠️ 无效"), 12,
            false, parsed ? QStringLiteral("text_light") : QStringLiteral("danger"));
        renamed->setObjectName(QStringLiteral("rule_rename"));
        renamed->setToolTip(parsed ? QStringLiteral("重命名为 %1").arg(rename)
                                   : QStringLiteral("重命名模板无效：%1").arg(parsed.error()));
        content->addSpacing(8);
        content->addWidget(renamed);
    }
    content->addSpacing(15);
    auto* edit = make_button(QStringLiteral("编辑"), 13, QStringLiteral("primary"), 65, 32);
    edit->setObjectName(QStringLiteral("edit_btn"));
    auto* remove = make_button(QStringLiteral("删除"), 13, QStringLiteral("danger"), 65, 32);
    remove->setObjectName(QStringLiteral("delete_btn"));
    content->addWidget(edit);
    content->addWidget(remove);
    // Queued: the handlers rebuild the list, and with it the very button that was pressed.
    connect(
        edit, &QPushButton::clicked, this, [this, category, rule] { _edit_rule(category, rule); },
        Qt::QueuedConnection);
    connect(
        remove, &QPushButton::clicked, this, [this, category] { _delete_category(category); },
        Qt::QueuedConnection);
    append_row(rule_rows, row, 3, 5, 5);
}

void RulesPage::_add_deleted_rule_item(const QString& category, const Rule& rule) {
    auto* row = new QFrame();
    QHBoxLayout* content = make_rule_row(row, QStringLiteral("deleted_row"), category);
    auto* left = new QVBoxLayout();
    left->setSpacing(4);
    auto* name =
        make_label(_get_category_icon(category) + category, 16, true, QStringLiteral("deleted"));
    name->setObjectName(QStringLiteral("rule_name"));
    left->addWidget(name);
    auto* extensions = make_label(extension_summary(rule.extensions, DELETED_ROW_EXTENSIONS, true),
                                  13, false, QStringLiteral("deleted"));
    extensions->setObjectName(QStringLiteral("rule_extensions"));
    left->addWidget(extensions);
    content->addLayout(left, 1);
    auto* restore = make_button(QStringLiteral("恢复"), 14, QStringLiteral("success"), 70, 35);
    restore->setObjectName(QStringLiteral("restore_btn"));
    connect(
        restore, &QPushButton::clicked, this, [this, category] { _restore_category(category); },
        Qt::QueuedConnection);
    content->addWidget(restore);
    append_row(deleted_rows, row, 3, 5, 5);
}

void RulesPage::_open_rule_dialog(const QString& category, const QStringList& extensions,
                                  const QString& folder) {
    auto* dialog = new EditRuleDialog(this, store, category, extensions, folder,
                                      [this](const Result<void>& saved) {
                                          _load_rules();
                                          _warn_if_unsaved(saved);
                                      });
    // Application-modal: the window takes no other input until it is closed; no event loop of
    // its own waits for it.
    dialog->on_moved = [this](const QStringList& moved) {
        _show_message(moved.join(QLatin1Char('\n')), QStringLiteral("success"));
    };
}

void RulesPage::_add_new_rule() {
    _open_rule_dialog(QString(), QStringList(), QString());
}

void RulesPage::_edit_rule(const QString& category, const Rule& rule) {
    _open_rule_dialog(category, rule.extensions, rule.folder);
}

void RulesPage::_delete_category(const QString& category) {
    QDialog* window = show_confirmation(
        this,
        {QStringLiteral("确认删除"),
         QStringLiteral("确定要删除分类 \"%1\" 吗？\n删除后可以在\"已删除规则\"中恢复")
             .arg(category),
         QStringLiteral("确定删除")},
        [this, category](QDialog* confirm_window) { _confirm_delete(category, confirm_window); });
    window->setObjectName(QStringLiteral("confirm_delete_dialog"));
}

void RulesPage::_confirm_delete(const QString& category, QDialog* window) {
    const Result<void> saved = store.delete_category(category);
    window->close();
    _show_message(QStringLiteral("已删除分类: %1").arg(category), QStringLiteral("success"));
    _warn_if_unsaved(saved);
    _load_rules();
}

void RulesPage::_restore_category(const QString& category) {
    const Result<void> saved = store.restore_category(category);
    _show_message(QStringLiteral("已恢复分类: %1").arg(category), QStringLiteral("success"));
    _warn_if_unsaved(saved);
    _load_rules();
}

void RulesPage::_restore_all_rules() {
    QDialog* window = show_confirmation(
        this,
        {QStringLiteral("确认恢复"),
         QStringLiteral("确定要恢复所有默认规则吗？自定义的分类将被删除"),
         QStringLiteral("确定恢复")},
        [this](QDialog* confirm_window) {
            confirm_window->close();
            // Quick-added extensions are no default either.
            store.replace_custom_rules(CustomRuleMap());
            const Result<void> saved = store.restore_all_categories();
            _show_message(QStringLiteral("已恢复所有默认规则"), QStringLiteral("success"));
            _warn_if_unsaved(saved);
            _load_rules();
        });
    window->setObjectName(QStringLiteral("confirm_restore_dialog"));
}

void RulesPage::_quick_add_extension() {
    const QStringList typed = split_extensions(quick_ext_entry->text());
    const QString category = category_combo->currentText();
    if (typed.isEmpty()) {
        _show_message(QStringLiteral("请输入扩展名"), QStringLiteral("error"));
        return;
    }
    if (category.isEmpty()) {
        _show_message(QStringLiteral("请选择分类"), QStringLiteral("error"));
        return;
    }
    const RuleMap rules = store.all_rules();
    const auto found = rules.find(category);
    if (found == rules.end()) {
        _show_message(QStringLiteral("分类不存在"), QStringLiteral("error"));
        return;
    }
    QStringList extensions = found->second.extensions;
    QStringList added;
    for (const QString& piece : typed) {
        const QString ext = normalise_extension(piece);
        if (!extensions.contains(ext)) {
            extensions.append(ext);
            added.append(ext);
        }
    }
    if (added.isEmpty()) {
        _show_message(
            QStringLiteral("扩展名 %1 已存在于该分类中").arg(normalise_extension(typed.first())),
            QStringLiteral("warning"));
        return;
    }
    // Quick-added extensions go into the layer of their own, which "清空" empties again.
    Result<void> saved = store.quick_add(category, added);
    const MovedExtensions moved = move_extensions_to(store, added, category);
    if (saved && !moved.saved) {
        saved = moved.saved;
    }
    _show_message(
        moved.lines.isEmpty()
            ? QStringLiteral("已添加 %1 到 %2").arg(added.join(QStringLiteral(", ")), category)
            : moved.lines.join(QLatin1Char('\n')),
        QStringLiteral("success"));
    _warn_if_unsaved(saved);
    quick_ext_entry->clear();
    _load_rules();
}

void RulesPage::_clear_custom_rules() {
    QDialog* window = show_confirmation(
        this,
        {QStringLiteral("确认清空"), QStringLiteral("确定要清空所有快速添加的扩展名吗？"),
         QStringLiteral("确定清空")},
        [this](QDialog* confirm_window) {
            confirm_window->close();
            const Result<void> saved = store.clear_custom_rules();
            _show_message(QStringLiteral("已清空所有自定义规则"), QStringLiteral("success"));
            _warn_if_unsaved(saved);
            _load_rules();
        });
    window->setObjectName(QStringLiteral("confirm_clear_dialog"));
}

void RulesPage::_show_message(const QString& message, const QString& msg_type) {
    QDialog* notice = show_short_notice(this, {{QStringLiteral("提示"), 350, 150, false, true},
                                               with_message_icon(message, msg_type),
                                               16,
                                               100,
                                               40,
                                               14});
    notice->setObjectName(QStringLiteral("message_notice"));
}

void RulesPage::_warn_if_unsaved(const Result<void>& saved) {
    if (!saved) {
        const QString& error = saved.error();
        _show_message(QStringLiteral("规则已生效，但保存到 user_rules.json 失败: %1").arg(error),
                      QStringLiteral("warning"));
    }
}
