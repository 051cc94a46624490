#include "gui/rules/edit_condition_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

#include "core/content/pdf_text.h"
#include "core/rules/condition_rules.h"
#include "core/rules/example_rules.h"
#include "core/rules/extension.h"
#include "core/rules/folder_template.h"
#include "core/rules/name_template.h"
#include "gui/app/main_window.h"
#include "gui/rules/edit_rule_dialog.h"
#include "gui/rules/rule_preview_box.h"
#include "gui/sort/classify_page.h"
#include "gui/widgets/page_scroll.h"
#include "gui/widgets/theme.h"

namespace {

constexpr qint64 KB = 1024;
const QStringList UNITS = {QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};

QLineEdit* make_entry(const QString& name, const QString& placeholder, const QString& text) {
    auto* entry = new QLineEdit(text);
    entry->setObjectName(name);
    entry->setPlaceholderText(placeholder);
    entry->setFixedHeight(34);
    set_font(entry, 13);
    return entry;
}

QComboBox* make_combo(const QString& name, const QStringList& items) {
    auto* combo = new QComboBox();
    combo->setObjectName(name);
    combo->addItems(items);
    combo->setFixedHeight(34);
    set_font(combo, 13);
    return combo;
}

// A size in the largest unit that shows it whole: 1,048,576 bytes as 1 MB.
std::pair<QString, int> size_in_units(std::optional<qint64> bytes) {
    if (!bytes) {
        return {QString(), 1};
    }
    int unit = 2;
    while (unit > 0 && *bytes % (KB << (10 * unit)) != 0) {
        --unit;
    }
    const double shown = static_cast<double>(*bytes) / static_cast<double>(KB << (10 * unit));
    return {QString::number(shown, 'g', 12), unit};
}

// The bytes of a typed size, or nothing when the field is empty; false when it is no number.
bool size_from(const QLineEdit* entry, const QComboBox* unit, std::optional<qint64>& bytes) {
    const QString text = entry->text().trimmed();
    if (text.isEmpty()) {
        bytes.reset();
        return true;
    }
    bool number = false;
    const double value = text.toDouble(&number);
    const double scale = static_cast<double>(KB << (10 * unit->currentIndex()));
    if (!number || value < 0 || !std::isfinite(value) || value * scale > 9.0e18) {
        return false;
    }
    bytes = static_cast<qint64>(std::llround(value * scale));
    return true;
}

bool days_from(const QLineEdit* entry, std::optional<int>& days) {
    const QString text = entry->text().trimmed();
    if (text.isEmpty()) {
        days.reset();
        return true;
    }
    bool number = false;
    const int value = text.toInt(&number);
    if (!number || value < MIN_AGE_DAYS || value > MAX_AGE_DAYS) {
        return false;
    }
    days = value;
    return true;
}

// The records of the sorting page's last scan, while they still show the folder as it is (no
// run has used them); nothing otherwise.
std::optional<QList<FileItem>> scanned_records(const QWidget* master) {
    const auto* main = qobject_cast<const MainWindow*>(master->window());
    const ClassifyPage* sorting = main != nullptr ? main->page<ClassifyPage>() : nullptr;
    if (sorting == nullptr || sorting->files.isEmpty() || sorting->records_used) {
        return std::nullopt;
    }
    return sorting->files;
}

}  // namespace

QStringList split_words(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,，、；;]+"));
    QStringList words;
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        if (!word.trimmed().isEmpty()) {
            words.append(word.trimmed());
        }
    }
    return words;
}

EditConditionDialog::EditConditionDialog(QWidget* master, const std::optional<ConditionRule>& rule,
                                         std::function<void(const ConditionRule&)> saved)
    : ChildWindow(master), saved(std::move(saved)) {
    setObjectName(QStringLiteral("edit_condition_dialog"));
    setup_child_window(this, master,
                       {rule ? QStringLiteral("编辑条件规则") : QStringLiteral("添加条件规则"),
                        1000, 850, /*fixed_size=*/true, /*centred=*/true});
    _create_widgets(rule, scanned_records(master));
    show();
}

void EditConditionDialog::_create_widgets(const std::optional<ConditionRule>& rule,
                                          std::optional<QList<FileItem>> scanned) {
    const ConditionRule shown = rule.value_or(ConditionRule{});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(25, 20, 25, 20);
    outer->setSpacing(12);
    auto* sides = new QHBoxLayout();
    sides->setSpacing(20);
    outer->addLayout(sides, 1);
    // The fields scroll as a whole where the screen is too low for them (150 % on a laptop).
    auto* fields = new QWidget();
    QVBoxLayout* column = make_scrolling_page(fields);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(6);
    sides->addWidget(fields, 3);
    auto* preview_column = new QVBoxLayout();
    preview_column->setSpacing(6);
    sides->addLayout(preview_column, 2);
    preview_column->addWidget(make_label(QStringLiteral("预览:"), 13, true));
    preview = new RulePreviewBox(this, std::move(scanned));
    preview_column->addWidget(preview, 1);
    name_entry = make_entry(QStringLiteral("name_entry"), QStringLiteral("例如: 发票"), shown.name);
    contains_entry =
        make_entry(QStringLiteral("contains_entry"), QStringLiteral("例如: 发票, invoice"),
                   shown.name_contains.join(QStringLiteral(", ")));
    matches_entry =
        make_entry(QStringLiteral("matches_entry"), QStringLiteral("例如: Screenshot*, *截图*"),
                   shown.name_matches.join(QStringLiteral(", ")));
    ext_entry = make_entry(QStringLiteral("ext_entry"), QStringLiteral("例如: .exe, .msi"),
                           shown.extensions.join(QStringLiteral(", ")));
    const auto [min_text, min_unit] = size_in_units(shown.min_size);
    const auto [max_text, max_unit] = size_in_units(shown.max_size);
    min_size_entry = make_entry(QStringLiteral("min_size_entry"), QStringLiteral("不限"), min_text);
    max_size_entry = make_entry(QStringLiteral("max_size_entry"), QStringLiteral("不限"), max_text);
    min_unit_combo = make_combo(QStringLiteral("min_unit_combo"), UNITS);
    min_unit_combo->setCurrentIndex(min_unit);
    max_unit_combo = make_combo(QStringLiteral("max_unit_combo"), UNITS);
    max_unit_combo->setCurrentIndex(max_unit);
    const auto days_text = [](std::optional<int> days) {
        return days ? QString::number(*days) : QString();
    };
    older_entry = make_entry(QStringLiteral("older_entry"), QStringLiteral("不限"),
                             days_text(shown.older_than_days));
    newer_entry = make_entry(QStringLiteral("newer_entry"), QStringLiteral("不限"),
                             days_text(shown.newer_than_days));
    QStringList kinds = {QStringLiteral("不限")};
    for (const FileKind kind : condition_kinds()) {
        kinds.append(kind_text(kind));
    }
    kind_combo = make_combo(QStringLiteral("kind_combo"), kinds);
    kind_combo->setCurrentIndex(
        shown.kind ? static_cast<int>(condition_kinds().indexOf(*shown.kind)) + 1 : 0);
    content_contains_entry =
        make_entry(QStringLiteral("content_contains_entry"), QStringLiteral("例如: 发票, 增值税"),
                   shown.content_contains.join(QStringLiteral(", ")));
    content_matches_entry =
        make_entry(QStringLiteral("content_matches_entry"),
                   QStringLiteral("例如: 销售方名称[:：]\\s*(?<卖方>\\S+)"), shown.content_matches);
    QStringList matches;
    for (const EnumWord<ConditionMatch>& row : CONDITION_MATCHES) {
        matches.append(QString::fromUtf8(row.text));
    }
    match_combo = make_combo(QStringLiteral("match_combo"), matches);
    match_combo->setCurrentIndex(shown.match == ConditionMatch::any ? 1 : 0);
    kept_groups = shown.groups;

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const auto add_row = [&](int row, const QString& caption, QWidget* field, QWidget* unit) {
        grid->addWidget(make_label(caption, 13, true), row, 0);
        grid->addWidget(field, row, 1, 1, unit == nullptr ? 2 : 1);
        if (unit != nullptr) {
            grid->addWidget(unit, row, 2);
        }
    };
    if (!rule) {
        // Only a new rule starts from an example: an edited one keeps what it was.
        QStringList examples = {QStringLiteral("不使用示例")};
        for (const ConditionRule& example : example_condition_rules()) {
            examples.append(example.name);
        }
        example_combo = make_combo(QStringLiteral("example_combo"), examples);
        connect(example_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index > 0) {
                show_rule(example_condition_rules().value(index - 1));
            }
        });
        auto* example_row = new QHBoxLayout();
        example_row->addWidget(make_label(QStringLiteral("示例:"), 13, true));
        example_row->addWidget(example_combo, 1);
        column->addLayout(example_row);
    }
    add_row(0, QStringLiteral("规则名称:"), name_entry, nullptr);
    add_row(1, QStringLiteral("名称包含（任一）:"), contains_entry, nullptr);
    add_row(2, QStringLiteral("名称匹配（* ?）:"), matches_entry, nullptr);
    add_row(3, QStringLiteral("扩展名:"), ext_entry, nullptr);
    add_row(4, QStringLiteral("大小不小于:"), min_size_entry, min_unit_combo);
    add_row(5, QStringLiteral("大小不大于:"), max_size_entry, max_unit_combo);
    add_row(6, QStringLiteral("超过多少天未修改:"), older_entry, nullptr);
    add_row(7, QStringLiteral("多少天内修改过:"), newer_entry, nullptr);
    add_row(8, QStringLiteral("文件类型:"), kind_combo, nullptr);
    add_row(9, QStringLiteral("内容包含:"), content_contains_entry, nullptr);
    add_row(10, QStringLiteral("内容匹配（正则）:"), content_matches_entry, nullptr);
    add_row(11, QStringLiteral("条件组合:"), match_combo, nullptr);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    pdf_note = make_label(QStringLiteral("此版本不读取 PDF 内容"), 12, false);
    pdf_note->setObjectName(QStringLiteral("pdf_note"));
    pdf_note->setVisible(!pdf_text_available());
    column->addWidget(pdf_note);
    advanced_label = make_label(ADVANCED_CONDITIONS_TEXT, 12, false);
    advanced_label->setObjectName(QStringLiteral("advanced_label"));
    advanced_label->setVisible(is_advanced(shown));
    column->addWidget(advanced_label);
    column->addSpacing(8);

    column->addWidget(make_label(QStringLiteral("目标文件夹（可用 / 分层）:"), 13, true));
    folder_entry = make_entry(QStringLiteral("folder_entry"),
                              QStringLiteral("例如: 发票/{年}、{分类}/{年}-{月}、大文件/{扩展名}"),
                              shown.folder);
    column->addWidget(folder_entry);
    auto* parts = new QHBoxLayout();
    parts->setSpacing(6);
    for (const QString& part : folder_template_parts()) {
        auto* button = make_button(part, 12, QStringLiteral("outline"), 80, 30);
        button->setObjectName(QStringLiteral("part_btn"));
        connect(button, &QPushButton::clicked, this, [this, part] {
            folder_entry->insert(part);
            folder_entry->setFocus();
        });
        parts->addWidget(button);
    }
    parts->addStretch(1);
    column->addLayout(parts);
    folder_problem = make_label(QString(), 12, false, QStringLiteral("danger"));
    folder_problem->setObjectName(QStringLiteral("folder_problem"));
    folder_problem->setWordWrap(true);
    column->addWidget(folder_problem);
    // Said while typing, not only on save.
    connect(folder_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
        const Result<FolderTemplate> parsed = FolderTemplate::parse(text);
        folder_problem->setText(
            text.trimmed().isEmpty() || parsed ? QString() : template_problem_text(parsed.error()));
    });
    column->addSpacing(8);
    auto* rename_row = new QHBoxLayout();
    rename_row->addWidget(make_label(QStringLiteral("重命名为:"), 13, true));
    rename_entry =
        make_entry(QStringLiteral("rename_entry"),
                   QStringLiteral("例如: {年}{月}{日}_{原名}（留空则不改名）"), shown.rename);
    rename_entry->setToolTip(name_template_parts().join(QLatin1Char(' ')));
    rename_row->addWidget(rename_entry, 1);
    column->addLayout(rename_row);
    rename_example = make_rename_example(rename_entry);
    column->addWidget(rename_example);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* save = make_button(QStringLiteral("保存"), 15, QStringLiteral("primary"), 120, 42);
    save->setObjectName(QStringLiteral("save_btn"));
    auto* cancel = make_button(QStringLiteral("取消"), 15, QStringLiteral("outline"), 120, 42);
    cancel->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(save);
    buttons->addSpacing(15);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    for (QLineEdit* entry : findChildren<QLineEdit*>()) {
        connect(entry, &QLineEdit::textChanged, this, &EditConditionDialog::_rule_edited);
    }
    for (QComboBox* combo : {min_unit_combo, max_unit_combo, kind_combo, match_combo}) {
        connect(combo, &QComboBox::currentIndexChanged, this, &EditConditionDialog::_rule_edited);
    }
    _rule_edited();
}

void EditConditionDialog::show_rule(const ConditionRule& rule) {
    const QString comma = QStringLiteral(", ");
    name_entry->setText(rule.name);
    contains_entry->setText(rule.name_contains.join(comma));
    matches_entry->setText(rule.name_matches.join(comma));
    ext_entry->setText(rule.extensions.join(comma));
    const auto [min_text, min_unit] = size_in_units(rule.min_size);
    const auto [max_text, max_unit] = size_in_units(rule.max_size);
    min_size_entry->setText(min_text);
    min_unit_combo->setCurrentIndex(min_unit);
    max_size_entry->setText(max_text);
    max_unit_combo->setCurrentIndex(max_unit);
    older_entry->setText(rule.older_than_days ? QString::number(*rule.older_than_days) : QString());
    newer_entry->setText(rule.newer_than_days ? QString::number(*rule.newer_than_days) : QString());
    kind_combo->setCurrentIndex(
        rule.kind ? static_cast<int>(condition_kinds().indexOf(*rule.kind)) + 1 : 0);
    content_contains_entry->setText(rule.content_contains.join(comma));
    content_matches_entry->setText(rule.content_matches);
    match_combo->setCurrentIndex(rule.match == ConditionMatch::any ? 1 : 0);
    folder_entry->setText(rule.folder);
    rename_entry->setText(rule.rename);
    kept_groups = rule.groups;
    advanced_label->setVisible(is_advanced(rule));
}

ConditionRule EditConditionDialog::fields_rule(QString& problem) const {
    ConditionRule rule;
    rule.name = name_entry->text().trimmed();
    rule.folder = folder_entry->text().trimmed();
    rule.rename = rename_entry->text().trimmed();
    rule.name_contains = split_words(contains_entry->text());
    rule.name_matches = split_words(matches_entry->text());
    for (const QString& ext : split_extensions(ext_entry->text())) {
        rule.extensions.append(normalise_extension(ext));
    }
    if (kind_combo->currentIndex() > 0) {
        rule.kind = condition_kinds().value(kind_combo->currentIndex() - 1);
    }
    rule.content_contains = split_words(content_contains_entry->text());
    rule.content_matches = content_matches_entry->text().trimmed();
    rule.match = match_combo->currentIndex() == 1 ? ConditionMatch::any : ConditionMatch::all;
    rule.groups = kept_groups;
    if (!size_from(min_size_entry, min_unit_combo, rule.min_size) ||
        !size_from(max_size_entry, max_unit_combo, rule.max_size)) {
        problem = QStringLiteral("大小必须是不小于 0 的数字");
    } else if (!days_from(older_entry, rule.older_than_days) ||
               !days_from(newer_entry, rule.newer_than_days)) {
        problem = AGE_DAYS_PROBLEM;
    }
    return rule;
}

std::optional<ConditionRule> EditConditionDialog::rule_from_fields(QString& problem) const {
    QString unreadable;  // a size or a number of days that is none
    const ConditionRule rule = fields_rule(unreadable);
    if (rule.name.isEmpty()) {
        problem = QStringLiteral("请输入规则名称");
    } else if (!unreadable.isEmpty()) {
        problem = unreadable;
    } else if (!has_conditions(rule)) {
        problem = QStringLiteral("请至少填写一个条件");
    } else if (rule.folder.isEmpty()) {
        problem = QStringLiteral("请输入目标文件夹");
    } else if (const Result<void> usable = check_condition_rule(rule); !usable) {
        const QString& invalid = usable.error();
        problem = invalid;
    }
    return problem.isEmpty() ? std::optional<ConditionRule>(rule) : std::nullopt;
}

void EditConditionDialog::_rule_edited() {
    QString problem;
    const ConditionRule rule = fields_rule(problem);
    if (problem.isEmpty() && !has_conditions(rule)) {
        problem = QStringLiteral("填写条件后，在此显示扫描的文件夹中符合的文件");
    }
    for (const RuleProblem& found : condition_rule_problems(rule)) {
        // The folder and the new name decide nothing about which files the rule takes.
        const bool of_templates =
            found.place == QLatin1String("folder") || found.place == QLatin1String("rename");
        if (problem.isEmpty() && !of_templates && found.text != NO_CONDITION_PROBLEM) {
            problem = found.text;
        }
    }
    preview->rule_edited(problem.isEmpty() ? std::optional<ConditionRule>(rule) : std::nullopt,
                         problem);
}

void EditConditionDialog::_on_save() {
    QString problem;
    const std::optional<ConditionRule> rule = rule_from_fields(problem);
    if (!rule) {
        _show_error(problem);
        return;
    }
    if (saved) {
        saved(*rule);
    }
    close();
}

void EditConditionDialog::_show_error(const QString& message) {
    QDialog* notice =
        show_short_notice(this, {{QStringLiteral("错误"), 360, 140, false, false, true},
                                 QStringLiteral("❌ ") + message,
                                 14,
                                 100,
                                 38,
                                 14});
    notice->setObjectName(QStringLiteral("error_notice"));
}
