#include "gui/rules/condition_rules_section.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/rules/condition_rules.h"
#include "core/rules/rule_store.h"
#include "gui/rules/edit_condition_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"

ConditionRulesSection::ConditionRulesSection(QWidget* parent, RuleStore& rules)
    : QFrame(parent), store(rules) {
    setObjectName(QStringLiteral("condition_section"));
    setProperty("role", QStringLiteral("panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 10, 15, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout();
    header->addWidget(make_label(QStringLiteral("🧩 条件规则"), 15, true));
    auto* hint = make_label(QStringLiteral("按顺序先于分类规则，第一条符合的规则决定文件夹"), 12,
                            false, QStringLiteral("text_light"));
    header->addSpacing(10);
    header->addWidget(hint);
    header->addStretch(1);
    auto* add =
        make_button(QStringLiteral("➕ 添加条件规则"), 13, QStringLiteral("success"), 140, 34);
    add->setObjectName(QStringLiteral("add_condition_btn"));
    connect(
        add, &QPushButton::clicked, this, [this] { add_rule(); }, Qt::QueuedConnection);
    header->addWidget(add);
    column->addLayout(header);
    condition_list = make_list(QStringLiteral("condition_list"), &rows);
    condition_list->setMaximumHeight(130);
    column->addWidget(condition_list);
    load();
}

void ConditionRulesSection::load() {
    clear_rows(rows);
    const ConditionRules rules = store.condition_rules();
    for (int i = 0; i < rules.size(); ++i) {
        append_row(rows, _create_row(i, rules[i]), 0, 2, 2);
    }
    if (rules.isEmpty()) {
        auto* empty = make_label(
            QStringLiteral("暂无条件规则：可按名称、大小、修改时间或类型把文件放进指定文件夹"), 12,
            false, QStringLiteral("text_light"));
        empty->setObjectName(QStringLiteral("empty_label"));
        // One line (a wrapped label asks for the height of a narrow one): whole on hover.
        empty->setToolTip(empty->text());
        append_row(rows, empty, 0, 6, 6);
    }
    // As tall as its rows, up to the list's limit: an empty section takes one line.
    const int wanted = std::min(130, rows->sizeHint().height() + 4);
    condition_list->setMinimumHeight(wanted);
    condition_list->setMaximumHeight(wanted);
}

QWidget* ConditionRulesSection::_create_row(int index, const ConditionRule& rule) {
    auto* row = new QFrame();
    row->setObjectName(QStringLiteral("condition_row"));
    row->setProperty("rule_index", index);
    auto* content = new QHBoxLayout(row);
    content->setContentsMargins(6, 4, 6, 4);
    content->setSpacing(6);
    auto* left = new QVBoxLayout();
    left->setSpacing(2);
    auto* name_line = new QHBoxLayout();
    auto* name = make_label(QStringLiteral("%1. %2").arg(index + 1).arg(rule.name), 13, true);
    name->setObjectName(QStringLiteral("condition_name"));
    name_line->addWidget(name);
    const Result<void> usable = check_condition_rule(rule);
    if (!usable) {
        auto* invalid =
            make_label(QStringLiteral("⚠️ 无效"), 12, false, QStringLiteral("danger"));
        invalid->setObjectName(QStringLiteral("invalid_marker"));
        invalid->setToolTip(usable.error());
        name_line->addWidget(invalid);
    }
    name_line->addStretch(1);
    left->addLayout(name_line);
    // An entry of the file that is no rule has no conditions to tell: only why it is ignored.
    if (rule.read_problem.isEmpty()) {
        auto* words = make_label(condition_words(rule), 12, false, QStringLiteral("text_light"));
        words->setObjectName(QStringLiteral("condition_words"));
        words->setWordWrap(true);
        left->addWidget(words);
    }
    if (!usable) {
        auto* reason = make_label(QStringLiteral("已忽略：%1").arg(usable.error()), 12, false,
                                  QStringLiteral("danger"));
        reason->setObjectName(QStringLiteral("invalid_reason"));
        reason->setWordWrap(true);
        left->addWidget(reason);
    }
    content->addLayout(left, 1);
    auto* folder =
        make_label(QStringLiteral("→ ") + rule.folder, 13, false, QStringLiteral("primary"));
    folder->setObjectName(QStringLiteral("condition_folder"));
    content->addWidget(folder);
    const struct {
        const char* text;
        const char* name;
        const char* role;
        int width;
        std::function<void()> act;
    } buttons[] = {
        {"↑", "up_btn", "outline", 34, [this, index] { move_rule(index, -1); }},
        {"↓", "down_btn", "outline", 34, [this, index] { move_rule(index, 1); }},
        {"编辑", "edit_btn", "primary", 56, [this, index] { edit_rule(index); }},
        {"删除", "delete_btn", "danger", 56, [this, index] { delete_rule(index); }},
    };
    for (const auto& shown : buttons) {
        auto* button = make_button(QString::fromUtf8(shown.text), 12, QString::fromUtf8(shown.role),
                                   shown.width, 30);
        button->setObjectName(QString::fromUtf8(shown.name));
        // Queued: the handlers rebuild the list, and with it the very button that was pressed.
        connect(button, &QPushButton::clicked, this, shown.act, Qt::QueuedConnection);
        content->addWidget(button);
    }
    return row;
}

void ConditionRulesSection::_store(const ConditionRules& rules, const QString& notice) {
    const Result<void> saved = store.set_condition_rules(rules);
    load();
    Q_EMIT changed(notice, saved);
}

void ConditionRulesSection::add_rule() {
    new EditConditionDialog(this, std::nullopt, [this](const ConditionRule& rule) {
        ConditionRules rules = store.condition_rules();
        rules.append(rule);
        _store(rules, QStringLiteral("已添加条件规则: %1").arg(rule.name));
    });
}

void ConditionRulesSection::edit_rule(int index) {
    const ConditionRules rules = store.condition_rules();
    if (index < 0 || index >= rules.size()) {
        return;
    }
    new EditConditionDialog(this, rules[index], [this, index](const ConditionRule& rule) {
        ConditionRules changed_rules = store.condition_rules();
        if (index < changed_rules.size()) {
            changed_rules[index] = rule;
            _store(changed_rules, QStringLiteral("已保存条件规则: %1").arg(rule.name));
        }
    });
}

void ConditionRulesSection::delete_rule(int index) {
    const ConditionRules rules = store.condition_rules();
    if (index < 0 || index >= rules.size()) {
        return;
    }
    const QString name = rules[index].name;
    QDialog* window = show_confirmation(
        this,
        {QStringLiteral("确认删除"), QStringLiteral("确定要删除条件规则 \"%1\" 吗？").arg(name),
         QStringLiteral("确定删除")},
        [this, index, name](QDialog* confirm_window) {
            confirm_window->close();
            ConditionRules remaining = store.condition_rules();
            if (index < remaining.size() && remaining[index].name == name) {
                remaining.removeAt(index);
                _store(remaining, QStringLiteral("已删除条件规则: %1").arg(name));
            }
        });
    window->setObjectName(QStringLiteral("confirm_delete_condition_dialog"));
}

void ConditionRulesSection::move_rule(int index, int step) {
    ConditionRules rules = store.condition_rules();
    const int to = index + step;
    if (index < 0 || index >= rules.size() || to < 0 || to >= rules.size()) {
        return;
    }
    rules.swapItemsAt(index, to);
    _store(rules, QString());
}
