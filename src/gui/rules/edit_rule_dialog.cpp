#include "gui/rules/edit_rule_dialog.h"

#include "core/rules/rules.h"

#include <QRegularExpression>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/platform/windows_names.h"
#include "core/rules/condition_rules.h"
#include "core/rules/extension.h"
#include "core/rules/name_template.h"
#include "core/rules/rule_store.h"
#include "gui/widgets/theme.h"

namespace {

const DateFolders SPREADS[] = {DateFolders::none, DateFolders::year, DateFolders::year_month,
                               DateFolders::year_month_day};

QLineEdit* make_rule_entry(const QString& name, const QString& placeholder, const QString& text) {
    auto* entry = new QLineEdit(text);
    entry->setObjectName(name);
    entry->setPlaceholderText(placeholder);
    entry->setFixedHeight(42);
    set_font(entry, 15);
    return entry;
}

}  // namespace

QStringList split_extensions(const QString& text) {
    // A Chinese keyboard types "，", "、" and "；" where the list wants ",".
    static const QRegularExpression separators(QStringLiteral("[,，、；;\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

MovedExtensions move_extensions_to(RuleStore& rules, const QStringList& extensions,
                                   const QString& category) {
    MovedExtensions moved;
    for (const QString& ext : extensions) {
        const Result<QStringList> taken = rules.take_extension(ext, category);
        if (!taken) {
            moved.saved = taken.failure();  // the change is in force; the file was not written
            continue;
        }
        for (const QString& old : *taken) {
            moved.lines.append(QStringLiteral("已将 %1 从 %2 移到 %3")
                                   .arg(normalise_extension(ext), old, category));
        }
    }
    return moved;
}

QLabel* make_rename_example(QLineEdit* rename_entry) {
    QLabel* example = make_label(QString(), 12, false, QStringLiteral("text_light"));
    example->setObjectName(QStringLiteral("rename_example"));
    const auto show = [rename_entry, example] {
        const QString text = rename_entry->text().trimmed();
        example->setText(text.isEmpty() ? QStringLiteral("不改名") : name_template_example(text));
    };
    QObject::connect(rename_entry, &QLineEdit::textChanged, example, show);
    show();
    return example;
}

EditRuleDialog::EditRuleDialog(QWidget* master, RuleStore& rules, const QString& category,
                               const QStringList& extensions, const QString& folder, Saved callback)
    : ChildWindow(master),
      store(rules),
      category(category),
      extensions(extensions),
      folder(folder),
      callback(std::move(callback)) {
    setObjectName(QStringLiteral("edit_rule_dialog"));
    _setup_window(master);
    _create_widgets();
    show();
}

void EditRuleDialog::_setup_window(QWidget* master) {
    setup_child_window(
        this, master,
        {category.isEmpty() ? QStringLiteral("添加规则") : QStringLiteral("编辑规则"), 550, 520,
         /*fixed_size=*/true, /*centred=*/true});
}

void EditRuleDialog::_create_widgets() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(0);
    name_entry = make_rule_entry(QStringLiteral("name_entry"), QString(), category);
    ext_entry =
        make_rule_entry(QStringLiteral("ext_entry"), QStringLiteral("例如: .jpg, .png, .gif"),
                        extensions.join(QStringLiteral(", ")));
    folder_entry =
        make_rule_entry(QStringLiteral("folder_entry"), QStringLiteral("例如: 图片文件"), folder);
    const struct {
        const char* caption;
        QLineEdit* entry;
        int space_after;
    } blocks[] = {{"分类名称:", name_entry, 18},
                  {"文件扩展名（用逗号分隔）:", ext_entry, 18},
                  {"目标文件夹名:", folder_entry, 25}};
    for (const auto& block : blocks) {
        column->addWidget(make_label(QString::fromUtf8(block.caption), 15, true));
        column->addSpacing(8);
        column->addWidget(block.entry);
        column->addSpacing(block.space_after);
    }
    auto* date_row = new QHBoxLayout();
    date_row->addWidget(make_label(QStringLiteral("按日期分文件夹："), 15, true));
    date_combo = new QComboBox();
    date_combo->setObjectName(QStringLiteral("date_combo"));
    for (const DateFolders spread : SPREADS) {
        date_combo->addItem(date_folders_text(spread));
    }
    const DateFolders current =
        category.isEmpty() ? DateFolders::none : store.date_folders(category);
    date_combo->setCurrentIndex(static_cast<int>(
        std::find(std::begin(SPREADS), std::end(SPREADS), current) - std::begin(SPREADS)));
    date_combo->setFixedHeight(38);
    date_combo->setToolTip(QStringLiteral("照片和视频按拍摄日期，其他文件按修改日期"));
    set_font(date_combo, 14);
    date_row->addWidget(date_combo, 1);
    column->addLayout(date_row);
    column->addSpacing(14);
    auto* rename_row = new QHBoxLayout();
    rename_row->addWidget(make_label(QStringLiteral("重命名为："), 15, true));
    rename_entry = make_rule_entry(
        QStringLiteral("rename_entry"), QStringLiteral("例如: {年}{月}{日}_{时}{分}{秒}"),
        category.isEmpty() ? QString() : store.rename_template(category));
    rename_entry->setToolTip(name_template_parts().join(QLatin1Char(' ')));
    rename_row->addWidget(rename_entry, 1);
    column->addLayout(rename_row);
    column->addSpacing(6);
    rename_example = make_rename_example(rename_entry);
    column->addWidget(rename_example);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* save = make_button(QStringLiteral("保存"), 15, QStringLiteral("primary"), 120, 45);
    save->setObjectName(QStringLiteral("save_btn"));
    auto* cancel = make_button(QStringLiteral("取消"), 15, QStringLiteral("outline"), 120, 45);
    cancel->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(save);
    buttons->addSpacing(15);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    save->setDefault(true);  // Enter in a field saves
    connect(save, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(cancel, &QPushButton::clicked, this, [this] { _on_cancel(); });
}

void EditRuleDialog::_on_save() {
    const QString name = name_entry->text().trimmed();
    const QString ext_text = ext_entry->text().trimmed();
    const QString folder_name = folder_entry->text().trimmed();
    if (name.isEmpty()) {
        _show_error(QStringLiteral("请输入分类名称"));
        return;
    }
    if (ext_text.isEmpty()) {
        _show_error(QStringLiteral("请输入文件扩展名"));
        return;
    }
    if (folder_name.isEmpty()) {
        _show_error(QStringLiteral("请输入目标文件夹名"));
        return;
    }
    if (const QString problem = windows_path_problem(folder_name); !problem.isEmpty()) {
        _show_error(QStringLiteral("目标文件夹名无效：%1").arg(problem));
        return;
    }
    const QStringList typed = split_extensions(ext_text);
    const QString rename = rename_entry->text().trimmed();
    if (const Result<NameTemplate> parsed = NameTemplate::parse(rename);
        !rename.isEmpty() && !parsed) {
        _show_error(QStringLiteral("重命名模板无效：%1").arg(parsed.error()));
        return;
    }
    Result<void> saved = store.edit_rule(name, typed, folder_name);
    if (!saved && saved.code() == FailureCode::invalid) {
        _show_error(QStringLiteral("保存失败"));
        return;
    }
    if (rename != store.rename_template(name)) {
        if (Result<void> renamed = store.set_rename_template(name, rename); !renamed && saved) {
            saved = std::move(renamed);
        }
    }
    const MovedExtensions moved = move_extensions_to(store, typed, name);
    const DateFolders spread = SPREADS[std::clamp(date_combo->currentIndex(), 0, 3)];
    if (spread != store.date_folders(name)) {
        if (Result<void> spread_saved = store.set_date_folders(name, spread); !spread_saved) {
            saved = std::move(spread_saved);
        }
    }
    if (saved && !moved.saved) {
        saved = moved.saved;
    }
    result = true;
    if (callback) {
        callback(saved);
    }
    if (!moved.lines.isEmpty() && on_moved) {
        on_moved(moved.lines);
    }
    close();
}

void EditRuleDialog::_on_cancel() {
    result = false;
    close();
}

void EditRuleDialog::_show_error(const QString& message) {
    QDialog* notice =
        show_short_notice(this, {{QStringLiteral("错误"), 300, 130, false, false, true},
                                 QStringLiteral("❌ ") + message,
                                 15,
                                 100,
                                 38,
                                 14});
    notice->setObjectName(QStringLiteral("error_notice"));
}
