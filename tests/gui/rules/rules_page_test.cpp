#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QSemaphore>
#include <QTabWidget>
#include <QTimer>

#include <atomic>

#include <nlohmann/json.hpp>

#include "core/content/pdf_text.h"
#include "core/rules/builtin_rules.h"
#include "gui/rules/condition_rules_section.h"
#include "gui/rules/edit_condition_dialog.h"
#include "gui/rules/edit_rule_dialog.h"
#include "gui/rules/rule_preview_box.h"
#include "gui/rules/rules_page.h"
#include "gui/sort/classify_page.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"
#include "support/engine.h"
#include "support/gui_test.h"

namespace {

// The order counts: it is compared as a whole list with row_names(), so it is also the order in
// which the page shows the built-in categories.
const QStringList builtin_names = {"图片", "文档", "视频", "音乐", "压缩包", "安装包", "代码文件"};

class RulesPageTest : public GuiTest {
  protected:
    RulesPage& page() {
        auto& rules = *window().page<RulesPage>();
        if (!rules.isVisible()) {
            click(window().sidebar_button("rules"));
        }
        return rules;
    }

    // The kind is the object name of the row widgets and also picks the list: "deleted_row"
    // searches the deleted rules, any other name the rules in force. The tests look rows up again
    // after a change instead of keeping the pointers.
    QList<QWidget*> rows(const QString& kind) {
        QScrollArea* list = kind == "deleted_row" ? page().deleted_list : page().rules_list;
        return list->findChildren<QWidget*>(kind);
    }
    // Reads the "category" property, not the label, because the label has an icon before the name,
    // as in "📁电子书". The list keeps the order of the widgets, which the tests on position rely on.
    QStringList row_names(const QString& kind = "rule_row") {
        QStringList names;
        for (QWidget* row : rows(kind)) {
            names.append(row->property("category").toString());
        }
        return names;
    }
    // A missing row is recorded as a failure without ending the test, and the result is then
    // nullptr. Callers that go straight on to findChild need the row to exist.
    QWidget* row(const QString& category, const QString& kind = "rule_row") {
        for (QWidget* candidate : rows(kind)) {
            if (candidate->property("category").toString() == category) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no row for " << category.toStdString();
        return nullptr;
    }
    // Gives an empty string when the row has no such label, so that a comparison fails with a
    // readable mismatch instead of an index out of range.
    QString row_text(const QString& category, const QString& label,
                     const QString& kind = "rule_row") {
        const QStringList texts = label_texts(row(category, kind), label);
        return texts.isEmpty() ? QString() : texts.first();
    }
    bool marked(const QString& category) {
        return !label_texts(row(category), "modified_marker").isEmpty();
    }

    // "🔄 恢复所有默认规则", answered "确定恢复".
    void restore_all() {
        click(child<QPushButton>("restore_all_btn"));
        QDialog* confirm = find_dialog("确认恢复");
        // ASSERT_NE returns from this helper alone; the calling test goes on and fails at its next
        // check.
        ASSERT_NE(confirm, nullptr);
        click(child<QPushButton>("confirm_btn", confirm));
        settle();
    }

    // Presses a button (row buttons, "添加新规则"); a dialog it opens is answered by the function
    // on_dialog gave before the press returns.
    void press(QAbstractButton* button) {
        // The click may block in the dialog's own event loop or return at once. The polling timer
        // fires in either case, and qWaitFor keeps events running for up to five seconds.
        click(button);
        settle();
        if (dialog_answered) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return *dialog_answered; }, 5000));
            // Disarms the wait, so that a later press without on_dialog() does not look for an
            // answer.
            dialog_answered.reset();
            settle();
        }
    }
    // Null while no dialog is expected. It is shared with the timer's lambda, so the flag stays
    // valid there even after press() has let go of it. There is room for one expected dialog per
    // press.
    std::shared_ptr<bool> dialog_answered;

    // Runs fn on the dialog with this title as soon as it is open.
    void on_dialog(const QString& title, std::function<void(QDialog*)> fn) {
        // Belongs to the application and polls until a dialog with the title is found. Handlers
        // capture locals of the test by reference, so the matching press() must come in the same
        // test, while those locals are alive.
        auto* poll = new QTimer(qApp);
        // The member and the captured copy point to one flag: the lambda sets it and press() waits
        // for it.
        auto answered = dialog_answered = std::make_shared<bool>(false);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, title, fn, answered] {
            if (QDialog* dialog = find_dialog(title)) {
                // Stopped before fn runs, since fn clicks and may let events through; another tick
                // would answer the dialog twice.
                poll->stop();
                // The running lambda belongs to this timer's connection, so the timer is deleted
                // later and not in the middle of the call.
                poll->deleteLater();
                *answered = true;
                fn(dialog);
            }
        });
        poll->start(5);
    }

    // The text of the one open notice "提示", which is then closed.
    QString take_notice() {
        QDialog* notice = find_dialog("提示");
        if (!notice) {
            // A marker text instead of a failure: a test that compares the notice reports the
            // mismatch, while one that just clears notices away carries on.
            return "(no notice)";
        }
        // Copied before the notice is closed, because closing may take the label with it.
        const QString text = notice->findChild<QLabel*>("notice_label")->text();
        notice->close();
        settle();
        return text;
    }

    // Each condition row as the texts of these labels, " | " between them.
    static QStringList condition_rows(ConditionRulesSection& section, const QStringList& labels) {
        QStringList shown;
        for (QWidget* row : section.condition_list->findChildren<QWidget*>("condition_row")) {
            QStringList texts;
            for (const QString& label : labels) {
                texts.append(label_texts(row, label).join(""));
            }
            shown.append(texts.join(" | "));
        }
        return shown;
    }

    // The rules as a freshly started program reads them from user_rules.json.
    RuleMap rules_after_restart() { return TestEngine().rules.all_rules(); }

    // Replaces the whole text of the three fields, prefilled or not, and presses save once.
    // Whether the dialog then closes or refuses is left to the caller to check.
    void fill_and_save(QDialog* dialog, const QString& name, const QString& exts,
                       const QString& folder) {
        child<QLineEdit>("name_entry", dialog)->setText(name);
        child<QLineEdit>("ext_entry", dialog)->setText(exts);
        child<QLineEdit>("folder_entry", dialog)->setText(folder);
        click(child<QPushButton>("save_btn", dialog));
    }
};

TEST_F(RulesPageTest, StartStateWithoutRulesFile) {
    RulesPage& p = page();
    EXPECT_EQ(row_names(), builtin_names);
    for (const QString& name : builtin_names) {
        EXPECT_FALSE(marked(name)) << name.toStdString();
        EXPECT_EQ(row_text(name, "rule_folder"), "→ " + name);
    }
    EXPECT_EQ(row_text("图片", "rule_name"), "\U0001F5BC\uFE0F图片");
    EXPECT_EQ(label_texts(p.deleted_list, "empty_label"), QStringList({"暂无已删除的规则"}));
    EXPECT_EQ(p.category_combo->count(), 7);
    EXPECT_EQ(p.category_combo->currentText(), "图片");
    EXPECT_EQ(p.tabview->tabText(0), "📋 当前生效规则");
    EXPECT_EQ(p.tabview->tabText(1), "🗑️ 已删除规则");
    EXPECT_EQ(p.quick_ext_entry->placeholderText(), ".pdf");
    // Opening the page and listing the rules must not write anything.
    EXPECT_FALSE(exists("user_rules.json"));

    const QStringList code = DEFAULT_RULES.at("代码文件").extensions;
    // A rule row shows at most sixteen extensions. This category has 19, so the first sixteen are
    // followed by the total; 音乐 has ten and is shown whole.
    EXPECT_EQ(row_text("代码文件", "rule_extensions"), code.mid(0, 16).join(", ") + " ... 共19种");
    EXPECT_EQ(row_text("音乐", "rule_extensions"), DEFAULT_RULES.at("音乐").extensions.join(", "));
}

// Condition rules: built from fields, listed in words in their order, moved, edited and deleted;
// each change saved at once.
TEST_F(RulesPageTest, ConditionRulesAreBuiltListedMovedAndDeleted) {
    ConditionRulesSection& section = *page().condition_section;
    EXPECT_EQ(label_texts(section.condition_list, "empty_label").size(), 1);
    QString live_problem;
    on_dialog("添加条件规则", [&](QDialog* dialog) {
        child<QLineEdit>("name_entry", dialog)->setText("大文件");
        child<QLineEdit>("min_size_entry", dialog)->setText("1.5");
        child<QComboBox>("min_unit_combo", dialog)->setCurrentText("GB");
        child<QComboBox>("kind_combo", dialog)->setCurrentText("视频");
        QLineEdit* folder = child<QLineEdit>("folder_entry", dialog);
        folder->setText("大文件/{年份}");
        live_problem = child<QLabel>("folder_problem", dialog)->text();
        folder->setText("大文件/");
        for (QPushButton* part : dialog->findChildren<QPushButton*>("part_btn")) {
            if (part->text() == "{年}") {
                click(part);
            }
        }
        click(child<QPushButton>("save_btn", dialog));
    });
    press(child<QPushButton>("add_condition_btn"));
    EXPECT_EQ(live_problem, "文件夹模板无效：未知的部分「{年份}」");
    EXPECT_EQ(take_notice(), "✅ 已添加条件规则: 大文件");
    ConditionRule big{"大文件", "大文件/{年}"};
    big.min_size = 1536LL * 1024 * 1024;
    big.kind = FileKind::video;
    EXPECT_EQ(TestEngine().rules.condition_rules(), ConditionRules{big}) << "saved at once";

    ConditionRule invoices{"发票", "{月份}"};
    invoices.name_contains = {"invoice"};
    EXPECT_TRUE(window().rules.set_condition_rules({big, invoices}));
    section.load();
    const QStringList shown = condition_rows(
        section, {"condition_name", "condition_words", "condition_folder", "invalid_marker"});
    EXPECT_EQ(shown,
              QStringList({"1. 大文件 | 不小于 1.50 GB；类型为视频 | → 大文件/{年} | ",
                           "2. 发票 | 名称包含 invoice | → {月份} | ⚠️ 无效"}));

    press(
        section.condition_list->findChildren<QWidget*>("condition_row")[1]->findChild<QPushButton*>(
            "up_btn"));
    EXPECT_EQ(TestEngine().rules.condition_rules().first().name, "发票");

    on_dialog("编辑条件规则", [&](QDialog* dialog) {
        EXPECT_EQ(child<QLineEdit>("contains_entry", dialog)->text(), "invoice");
        child<QLineEdit>("contains_entry", dialog)->setText("invoice，发票、 账单 2024");
        child<QLineEdit>("folder_entry", dialog)->setText("发票/{年}");
        click(child<QPushButton>("save_btn", dialog));
    });
    press(
        section.condition_list->findChildren<QWidget*>("condition_row")[0]->findChild<QPushButton*>(
            "edit_btn"));
    take_notice();
    EXPECT_EQ(TestEngine().rules.condition_rules().first().name_contains,
              QStringList({"invoice", "发票", "账单 2024"}));

    on_dialog("确认删除",
              [&](QDialog* dialog) { click(child<QPushButton>("confirm_btn", dialog)); });
    press(
        section.condition_list->findChildren<QWidget*>("condition_row")[0]->findChild<QPushButton*>(
            "delete_btn"));
    EXPECT_EQ(take_notice(), "✅ 已删除条件规则: 发票");
    EXPECT_EQ(TestEngine().rules.condition_rules(), ConditionRules{big});
}

// What the condition dialog refuses, each with its reason; nothing is saved.
// A rule of the window's own file that is no rule (a misspelt key) is listed "⚠️ 无效" with
// why, takes no file, and stays in the file as it was written while the others are changed.
TEST_F(RulesPageTest, ARuleThatIsNoRuleIsShownInvalidAndKept) {
    const QByteArray misspelt = R"({"name": "日志", "patterns": ["*.log"], "folder": "日志"})";
    write_file("user_rules.json", R"({"condition_rules": [
        {"name": "发票", "name_contains": ["发票"], "folder": "发票"},
        {"name": "空", "folder": "空"}, )" +
                                      misspelt + "]}");
    ConditionRulesSection& section = *page().condition_section;
    const QStringList shown = condition_rows(
        section, {"condition_name", "condition_words", "invalid_marker", "invalid_reason"});
    EXPECT_EQ(
        shown,
        QStringList({"1. 发票 | 名称包含 发票 |  | ",
                     "2. 空 | 所有文件 | ⚠️ 无效 | 已忽略：没有任何条件",
                     "3. 日志 |  | ⚠️ 无效 | 已忽略：未知的键「patterns」"}));

    write_file("w/backup.tar", "tar");
    const QList<FileItem> files = TestEngine().scan(path("w"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].target_folder, "压缩包") << "an invalid rule takes no file";

    press(
        section.condition_list->findChildren<QWidget*>("condition_row")[2]->findChild<QPushButton*>(
            "up_btn"));
    const auto written = nlohmann::ordered_json::parse(read_file("user_rules.json").toStdString());
    EXPECT_EQ(written["condition_rules"][1], nlohmann::ordered_json::parse(misspelt.toStdString()));
    EXPECT_EQ(TestEngine().rules.condition_rules()[1].read_problem, "未知的键「patterns」");
}

TEST_F(RulesPageTest, ConditionDialogRefusesWhatCannotWork) {
    const struct {
        const char* name;
        const char* contains;
        const char* min_size;
        const char* older;
        const char* folder;
        const char* reason;
    } cases[] = {
        {"", "a", "", "", "x", "请输入规则名称"},
        {"r", "", "", "", "x", "请至少填写一个条件"},
        {"r", "a", "-1", "", "x", "大小必须是不小于 0 的数字"},
        {"r", "a", "", "1.5", "x", "天数应在 1 到 36500 之间"},
        {"r", "a", "", "0", "x", "天数应在 1 到 36500 之间"},
        {"r", "a", "", "200000", "x", "天数应在 1 到 36500 之间"},
        {"r", "a", "", "", "", "请输入目标文件夹"},
        {"r", "a", "", "", "../外面", "文件夹模板无效：不能含有「..」"},
        {"r", "a", "", "", "D:/照片", "文件夹模板无效：不能是绝对路径"},
        {"r", "a", "", "", "照片|2024", "文件夹模板无效：含有 Windows 不允许的字符「|」"},
        {"r", "a", "", "", "发票/CON", "文件夹模板无效：Windows 保留的名称「CON」"},
        {"r", "a", "", "", "点结尾./{年}",
         "文件夹模板无效：Windows 不接受以点结尾的名称「点结尾.」"},
    };
    for (const auto& c : cases) {
        EditConditionDialog dialog(&window(), std::nullopt,
                                   [](const ConditionRule&) { ADD_FAILURE() << "saved"; });
        dialog.name_entry->setText(QString::fromUtf8(c.name));
        dialog.contains_entry->setText(QString::fromUtf8(c.contains));
        dialog.min_size_entry->setText(QString::fromUtf8(c.min_size));
        dialog.older_entry->setText(QString::fromUtf8(c.older));
        dialog.folder_entry->setText(QString::fromUtf8(c.folder));
        QString problem;
        EXPECT_FALSE(dialog.rule_from_fields(problem)) << c.reason;
        EXPECT_EQ(problem, QString::fromUtf8(c.reason));
    }
    // 重命名为: its example while typed, and a template that cannot work refused.
    EditConditionDialog dialog(&window(), std::nullopt, [](const ConditionRule&) {});
    dialog.name_entry->setText("发票");
    dialog.contains_entry->setText("发票");
    dialog.folder_entry->setText("发票/{年}");
    dialog.rename_entry->setText("{年}-{月} {原名}");
    EXPECT_EQ(dialog.rename_example->text(), "IMG_0001.JPG → 2019-07 IMG_0001.JPG");
    QString problem;
    const std::optional<ConditionRule> renaming = dialog.rule_from_fields(problem);
    ASSERT_TRUE(renaming) << problem.toStdString();
    EXPECT_EQ(renaming->rename, "{年}-{月} {原名}");
    dialog.rename_entry->setText("{原名}?");
    EXPECT_FALSE(dialog.rule_from_fields(problem));
    EXPECT_EQ(problem, "重命名模板无效：不能含有「?」");
}

TEST_F(RulesPageTest, CategoryDialogSetsDateFolders) {
    on_dialog("编辑规则", [&](QDialog* dialog) {
        EXPECT_EQ(child<QComboBox>("date_combo", dialog)->currentText(), "不分");
        child<QComboBox>("date_combo", dialog)->setCurrentText("按年月");
        click(child<QPushButton>("save_btn", dialog));
    });
    press(row("图片")->findChild<QPushButton*>("edit_btn"));
    EXPECT_EQ(TestEngine().rules.date_folders("图片"), DateFolders::year_month);
    EXPECT_EQ(row("图片")->findChild<QLabel*>("rule_folder")->text(), "→ 图片 · 按年月")
        << "the row says where the files go, date folders included";
    on_dialog("编辑规则", [&](QDialog* dialog) {
        EXPECT_EQ(child<QComboBox>("date_combo", dialog)->currentText(), "按年月");
        child<QComboBox>("date_combo", dialog)->setCurrentText("不分");
        click(child<QPushButton>("save_btn", dialog));
    });
    press(row("图片")->findChild<QPushButton*>("edit_btn"));
    EXPECT_EQ(TestEngine().rules.date_folders("图片"), DateFolders::none);
}

// "重命名为" shows what it makes of a sample photo as it is typed, refuses a template that cannot
// work, and the row tells the template; one read from the file that cannot work is "⚠️ 无效".
TEST_F(RulesPageTest, CategoryDialogSetsANameTemplate) {
    QString example;
    QString refused;
    on_dialog("编辑规则", [&](QDialog* dialog) {
        auto* rename = child<QLineEdit>("rename_entry", dialog);
        rename->setText("{年}/{月}");
        click(child<QPushButton>("save_btn", dialog));
        if (QDialog* error = find_dialog("错误")) {
            refused = error->findChild<QLabel*>("notice_label")->text();
            error->close();
        }
        rename->setText("{年}{月}{日}_{时}{分}{秒}");
        example = child<QLabel>("rename_example", dialog)->text();
        click(child<QPushButton>("save_btn", dialog));
    });
    press(row("图片")->findChild<QPushButton*>("edit_btn"));
    EXPECT_EQ(refused, "❌ 重命名模板无效：不能含有「/」");
    EXPECT_EQ(example, "IMG_0001.JPG → 20190714_101530.JPG");
    EXPECT_EQ(TestEngine().rules.rename_template("图片"), "{年}{月}{日}_{时}{分}{秒}");
    EXPECT_EQ(row_text("图片", "rule_rename"), "✏️ {年}{月}{日}_{时}{分}{秒}");

    write_file("user_rules.json", R"({"rename_templates": {"文档": "{月份}"}})");
    window().rules.reload();
    page()._load_rules();
    EXPECT_EQ(row_text("文档", "rule_rename"), "⚠️ 无效");
}

// A name Windows reserves: the live example says so as it is typed, and a category whose folder
// the file gives as one is shown "⚠️ 无效" with the reason (and sorts nothing).
TEST_F(RulesPageTest, NamesWindowsReservesAreToldInTheExampleAndTheRow) {
    QString example;
    on_dialog("编辑规则", [&](QDialog* dialog) {
        child<QLineEdit>("rename_entry", dialog)->setText("COM{序号}");
        example = child<QLabel>("rename_example", dialog)->text();
        click(child<QPushButton>("cancel_btn", dialog));
    });
    press(row("图片")->findChild<QPushButton*>("edit_btn"));
    EXPECT_EQ(example, "⚠️ 无效：Windows 保留的名称「COM1」");

    write_file("user_rules.json",
               R"({"user_modified_rules": {"文档": {"extensions": [".docx"], "folder": "CON"}}})");
    window().rules.reload();
    page()._load_rules();
    EXPECT_EQ(row_text("文档", "invalid_marker"), "⚠️ 无效");
    EXPECT_EQ(row("文档")->findChild<QLabel*>("invalid_marker")->toolTip(),
              "Windows 保留的名称「CON」");
    EXPECT_EQ(window().rules.category_of("a.docx").first, "其他");
}

TEST_F(RulesPageTest, AddingACategoryThroughTheDialog) {
    bool titled = false;
    on_dialog("添加规则", [&](QDialog* dialog) {
        titled =
            dialog->size() == QSize(550, 520) &&  // with the date folders and rename rows
            child<QLineEdit>("name_entry", dialog)->text().isEmpty() &&
            child<QLineEdit>("ext_entry", dialog)->placeholderText() == "例如: .jpg, .png, .gif" &&
            child<QLineEdit>("folder_entry", dialog)->placeholderText() == "例如: 图片文件";
        fill_and_save(dialog, "  电子书 ", "EPUB, mobi, , .azw3, epub", " 书籍 ");
    });
    press(child<QPushButton>("add_rule_btn"));
    EXPECT_TRUE(titled);
    EXPECT_EQ(row_names(), builtin_names + QStringList({"电子书"}));
    EXPECT_TRUE(marked("电子书"));
    EXPECT_EQ(row_text("电子书", "rule_name"), "📁电子书");
    EXPECT_EQ(row_text("电子书", "rule_extensions"), ".epub, .mobi, .azw3, .epub");
    EXPECT_EQ(row_text("电子书", "rule_folder"), "→ 书籍");
    EXPECT_EQ(page().category_combo->currentText(), "图片");
    EXPECT_EQ(page().category_combo->count(), 8);
    EXPECT_EQ(find_dialog("提示"), nullptr) << "no notice after the dialog";
    const RuleMap reread = rules_after_restart();
    EXPECT_EQ(reread.at("电子书").extensions, QStringList({".epub", ".mobi", ".azw3", ".epub"}));
}

// Lists typed on a Chinese keyboard are split as meant, not taken as one extension.
TEST_F(RulesPageTest, ExtensionListsTakeTheSeparatorsAChineseKeyboardTypes) {
    // The splitting function is tested directly here, then once through the dialog below. Runs of
    // separators, also at either end, must not give empty entries.
    const struct {
        const char* typed;
        QStringList extensions;
    } cases[] = {
        {".psd，.ai，.dwg", {".psd", ".ai", ".dwg"}},
        {".psd、.ai、 .dwg", {".psd", ".ai", ".dwg"}},
        {".psd；.ai;.dwg", {".psd", ".ai", ".dwg"}},
        {".psd .ai\t.dwg", {".psd", ".ai", ".dwg"}},
        {" , .psd,,， ", {".psd"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_extensions(QString::fromUtf8(c.typed)), c.extensions) << c.typed;
    }
    on_dialog("添加规则", [&](QDialog* dialog) {
        fill_and_save(dialog, "设计", ".psd，.ai、.dwg", "设计文件");
    });
    press(child<QPushButton>("add_rule_btn"));
    EXPECT_EQ(row_text("设计", "rule_extensions"), ".psd, .ai, .dwg");
}

TEST_F(RulesPageTest, EditingPrefillsEveryExtensionAndRenamingKeepsTheOld) {
    QString prefilled;
    on_dialog("编辑规则", [&](QDialog* dialog) {
        prefilled = child<QLineEdit>("ext_entry", dialog)->text();
        fill_and_save(dialog, "代码文件", ".py, .rs", "源码");
    });
    press(row("代码文件")->findChild<QPushButton*>("edit_btn"));
    EXPECT_EQ(prefilled, DEFAULT_RULES.at("代码文件").extensions.join(", "));
    EXPECT_EQ(row_text("代码文件", "rule_folder"), "→ 源码");
    EXPECT_TRUE(marked("代码文件"));

    // A new name makes a new category, and the extension it takes is taken from the old one.
    on_dialog("编辑规则", [&](QDialog* dialog) { fill_and_save(dialog, "照片", ".jpg", "照片"); });
    press(row("图片")->findChild<QPushButton*>("edit_btn"));
    EXPECT_EQ(take_notice(), "✅ 已将 .jpg 从 图片 移到 照片");
    EXPECT_EQ(row_text("图片", "rule_folder"), "→ 图片");
    EXPECT_FALSE(row_text("图片", "rule_extensions").contains(".jpg,"));
    EXPECT_EQ(window().rules.category_of("a.JPG").first, "照片");
    EXPECT_EQ(row_names().last(), "照片");
    EXPECT_EQ(rules_after_restart().at("代码文件").folder, "源码");
}

TEST_F(RulesPageTest, DialogRefusesMissingInputWithAnErrorNotice) {
    const struct {
        const char* name;
        const char* exts;
        const char* folder;
        const char* error;
    } cases[] = {
        {"   ", "", "", "❌ 请输入分类名称"},
        {"新", "  ", "f", "❌ 请输入文件扩展名"},
        {"新", ".a", " ", "❌ 请输入目标文件夹名"},
        {"新", " , ,, ", "f", "❌ 保存失败"},
        {"新", ".a", "CON", "❌ 目标文件夹名无效：Windows 保留的名称「CON」"},
        {"新", ".a", "照片/点结尾.", "❌ 目标文件夹名无效：Windows 不接受以点结尾的名称「点结尾.」"},
    };
    int reloads = 0;
    for (const auto& c : cases) {
        auto* dialog = new EditRuleDialog(&page(), window().rules, QString(), QStringList(),
                                          QString(), [&](const Result<void>&) { ++reloads; });
        QPointer<QDialog> guard(dialog);
        fill_and_save(dialog, QString::fromUtf8(c.name), QString::fromUtf8(c.exts),
                      QString::fromUtf8(c.folder));
        QDialog* notice = find_dialog("错误");
        ASSERT_NE(notice, nullptr) << c.error;
        EXPECT_EQ(notice->findChild<QLabel*>("notice_label")->text(), QString::fromUtf8(c.error));
        EXPECT_EQ(notice->size(), QSize(300, 130));
        EXPECT_EQ(notice->parentWidget(), dialog);
        notice->close();
        settle();
        EXPECT_FALSE(guard.isNull()) << "the dialog stays open";
        EXPECT_FALSE(dialog->result);
        EXPECT_EQ(child<QLineEdit>("ext_entry", dialog)->text(), QString::fromUtf8(c.exts));
        dialog->close();
        settle();
    }
    EXPECT_EQ(reloads, 0);
    EXPECT_FALSE(exists("user_rules.json"));
}

TEST_F(RulesPageTest, ErrorNoticeClosesItselfAndCancelChangesNothing) {
    auto* dialog = new EditRuleDialog(&page(), window().rules, "图片", {".jpg"}, "图片");
    EXPECT_EQ(dialog->windowTitle(), "编辑规则");
    child<QLineEdit>("name_entry", dialog)->clear();
    click(child<QPushButton>("save_btn", dialog));
    QPointer<QDialog> notice = find_dialog("错误");
    ASSERT_FALSE(notice.isNull());
    EXPECT_EQ(notice->findChild<QTimer*>("notice_timer")->interval(), NOTICE_LIFETIME_MS);
    fire_timer(notice, "notice_timer");
    EXPECT_TRUE(notice.isNull());
    QPointer<EditRuleDialog> guard(dialog);
    click(child<QPushButton>("cancel_btn", dialog));
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(exists("user_rules.json"));
    EXPECT_FALSE(marked("图片"));
}

TEST_F(RulesPageTest, DeleteAsksFirstAndRestoreBringsItBack) {
    // No handler is armed, and the press returns with the question still open, so the confirmation
    // does not block.
    press(row("音乐")->findChild<QPushButton*>("delete_btn"));
    QDialog* confirm = find_dialog("确认删除");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->size(), QSize(400, 180));
    // Centred over the main window: half of the width and height left over. With a window 1000
    // wide, the 400 wide dialog starts 300 from its left edge.
    EXPECT_EQ(confirm->pos() - window().pos(),
              QPoint(floor_div(window().width() - 400, 2), floor_div(window().height() - 180, 2)));
    EXPECT_EQ(child<QLabel>("confirm_label", confirm)->text(),
              "确定要删除分类 \"音乐\" 吗？\n删除后可以在\"已删除规则\"中恢复");
    click(child<QPushButton>("cancel_btn", confirm));
    settle();
    EXPECT_EQ(find_dialog("提示"), nullptr);
    EXPECT_EQ(row_names(), builtin_names);

    press(row("音乐")->findChild<QPushButton*>("delete_btn"));
    click(child<QPushButton>("confirm_btn", find_dialog("确认删除")));
    settle();
    EXPECT_EQ(find_dialog("确认删除"), nullptr);
    EXPECT_EQ(take_notice(), "✅ 已删除分类: 音乐");
    EXPECT_FALSE(row_names().contains("音乐"));
    EXPECT_EQ(row_names("deleted_row"), QStringList({"音乐"}));
    // A deleted row is cut earlier than one in force: five extensions, then the total.
    EXPECT_EQ(row_text("音乐", "rule_extensions", "deleted_row"),
              ".mp3, .wav, .flac, .aac, .ogg ... 共10种");
    EXPECT_EQ(
        text_colour_of(row(QStringLiteral("音乐"), "deleted_row")->findChild<QLabel*>("rule_name")),
        UI_CONFIG.colors.deleted_text);
    EXPECT_EQ(rules_after_restart().count("音乐"), 0u);
    // A deleted category must no longer be offered as a target for quick-add.
    for (int i = 0; i < page().category_combo->count(); ++i) {
        EXPECT_NE(page().category_combo->itemText(i), "音乐");
    }

    // The restore button is on the second tab. Being there also lets the test see that the reload
    // after restoring does not jump back to the first.
    page().tabview->setCurrentIndex(1);
    press(row("音乐", "deleted_row")->findChild<QPushButton*>("restore_btn"));
    EXPECT_EQ(take_notice(), "✅ 已恢复分类: 音乐");
    // The category returns to its old place among the built-in ones, not to the end.
    EXPECT_EQ(row_names(), builtin_names);
    EXPECT_EQ(page().tabview->currentIndex(), 1) << "the selected tab stays";
    EXPECT_EQ(label_texts(page().deleted_list, "empty_label"), QStringList({"暂无已删除的规则"}));
    EXPECT_EQ(rules_after_restart().count("音乐"), 1u);
}

TEST_F(RulesPageTest, DeletedUserCategoryCanBeRestoredFromItsRow) {
    EXPECT_TRUE(window().rules.edit_rule("电子书", {".epub"}, "书"));
    EXPECT_TRUE(window().rules.quick_add("自选", {".zz"}));
    page()._load_rules();
    for (const QString name : {"电子书", "自选"}) {
        press(row(name)->findChild<QPushButton*>("delete_btn"));
        click(child<QPushButton>("confirm_btn", find_dialog("确认删除")));
        settle();
        take_notice();
    }
    EXPECT_EQ(row_names("deleted_row"), QStringList({"电子书", "自选"}));
    EXPECT_EQ(row_text("电子书", "rule_extensions", "deleted_row"), ".epub ... 共1种");
    EXPECT_EQ(row_text("电子书", "rule_name", "deleted_row"), "📁电子书");
    press(row("电子书", "deleted_row")->findChild<QPushButton*>("restore_btn"));
    take_notice();
    EXPECT_TRUE(row_names().contains("电子书"));
    EXPECT_TRUE(marked("电子书"));
    EXPECT_EQ(row_names("deleted_row"), QStringList({"自选"}));
}

TEST_F(RulesPageTest, RestoreAllDropsEditsAndDeletions) {
    EXPECT_TRUE(window().rules.edit_rule("图片", {".jpg"}, "照片"));
    page()._load_rules();
    click(child<QPushButton>("restore_all_btn"));
    QDialog* confirm = find_dialog("确认恢复");
    ASSERT_NE(confirm, nullptr) << "the bulk buttons ask first";
    EXPECT_EQ(child<QLabel>("confirm_label", confirm)->text(),
              "确定要恢复所有默认规则吗？自定义的分类将被删除");
    EXPECT_EQ(child<QPushButton>("confirm_btn", confirm)->text(), "确定恢复");
    click(child<QPushButton>("cancel_btn", confirm));
    settle();
    EXPECT_TRUE(marked("图片")) << "取消 keeps every edit";

    restore_all();
    EXPECT_EQ(take_notice(), "✅ 已恢复所有默认规则");
    EXPECT_TRUE(exists("user_rules.json")) << "written even when nothing changed";

    EXPECT_TRUE(window().rules.edit_rule("图片", {".jpg"}, "照片"));
    EXPECT_TRUE(window().rules.edit_rule("电子书", {".epub"}, "书"));
    EXPECT_TRUE(window().rules.delete_category("视频"));
    page()._load_rules();
    restore_all();
    take_notice();
    EXPECT_EQ(row_names(), builtin_names);
    EXPECT_FALSE(marked("图片"));
    EXPECT_EQ(rules_after_restart().size(), 7u);
}

TEST_F(RulesPageTest, QuickAddChecksItsInput) {
    RulesPage& p = page();
    const struct {
        const char* ext;
        const char* category;
        const char* notice;
    } refusals[] = {
        {"  ", "", "❌ 请输入扩展名"},
        {".abc", "", "❌ 请选择分类"},
        {".abc", "不存在", "❌ 分类不存在"},
        {".pdf", "文档", "\u26A0\uFE0F 扩展名 .pdf 已存在于该分类中"},
        {"PDF", "文档", "\u26A0\uFE0F 扩展名 .pdf 已存在于该分类中"},
        {" .Pdf ", "文档", "\u26A0\uFE0F 扩展名 .pdf 已存在于该分类中"},
    };
    for (const auto& c : refusals) {
        p.quick_ext_entry->setText(QString::fromUtf8(c.ext));
        p.category_combo->setEditText(QString::fromUtf8(c.category));
        click(child<QPushButton>("quick_add_btn"));
        EXPECT_EQ(take_notice(), QString::fromUtf8(c.notice));
        EXPECT_EQ(p.quick_ext_entry->text(), QString::fromUtf8(c.ext))
            << "the entry keeps its text";
    }
    EXPECT_FALSE(exists("user_rules.json"));

    p.quick_ext_entry->setText("xyz");
    p.category_combo->setCurrentText("文档");
    click(child<QPushButton>("quick_add_btn"));
    EXPECT_EQ(take_notice(), "✅ 已添加 .xyz 到 文档");
    EXPECT_TRUE(p.quick_ext_entry->text().isEmpty());
    EXPECT_EQ(p.category_combo->currentText(), "图片");
    EXPECT_TRUE(marked("文档"));
    // Seventeen extensions now: the first sixteen shown, then how many there are.
    const QStringList all = DEFAULT_RULES.at("文档").extensions + QStringList({".xyz"});
    ASSERT_EQ(all.size(), 17);
    EXPECT_EQ(row_text("文档", "rule_extensions"), all.mid(0, 16).join(", ") + " ... 共17种");
    EXPECT_EQ(rules_after_restart().at("文档").extensions.last(), ".xyz");
}

// What a Chinese keyboard types between extensions separates them, and an extension another
// category holds moves: one category holds each extension.
TEST_F(RulesPageTest, QuickAddTakesChineseSeparatorsAndMovesExtensions) {
    RulesPage& p = page();
    p.quick_ext_entry->setText(".psd，.ai、.dwg；.sketch; .fig  .xd");
    p.category_combo->setCurrentText("图片");
    click(child<QPushButton>("quick_add_btn"));
    EXPECT_EQ(take_notice(), "✅ 已添加 .psd, .ai, .dwg, .sketch, .fig, .xd 到 图片");
    EXPECT_EQ(window().rules.category_of("设计.DWG").first, "图片");

    EXPECT_TRUE(window().rules.quick_add("下载", {".apk"}));
    p.quick_ext_entry->setText(".apk");
    p.category_combo->setCurrentText("压缩包");
    click(child<QPushButton>("quick_add_btn"));
    const QString notice = take_notice();
    EXPECT_TRUE(notice.startsWith("✅ 已将 .apk 从 安装包 移到 压缩包")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("已将 .apk 从 下载 移到 压缩包")) << notice.toStdString();
    const RuleMap saved = rules_after_restart();
    EXPECT_EQ(window().rules.category_of("a.apk").first, "压缩包");
    EXPECT_FALSE(saved.at("安装包").extensions.contains(".apk"));
    EXPECT_EQ(saved.count("下载"), 0u) << "a custom name left without extensions goes";
    EXPECT_TRUE(marked("安装包"));
}

// "清空" takes back what quick-add wrote: the extension leaves its category, which is again as
// it was.
TEST_F(RulesPageTest, ClearingTakesBackWhatQuickAddWrote) {
    RulesPage& p = page();
    p.quick_ext_entry->setText(".xyz");
    p.category_combo->setCurrentText("文档");
    click(child<QPushButton>("quick_add_btn"));
    EXPECT_EQ(take_notice(), "✅ 已添加 .xyz 到 文档");
    EXPECT_EQ(window().rules.category_of("a.xyz").first, "文档");
    EXPECT_TRUE(marked("文档"));
    click(child<QPushButton>("clear_custom_btn"));
    click(child<QPushButton>("confirm_btn", find_dialog("确认清空")));
    settle();
    EXPECT_EQ(take_notice(), "✅ 已清空所有自定义规则");
    EXPECT_EQ(window().rules.category_of("a.xyz").first, "其他");
    EXPECT_EQ(rules_after_restart().at("文档").extensions, DEFAULT_RULES.at("文档").extensions);
    EXPECT_FALSE(marked("文档"));
}

TEST_F(RulesPageTest, ClearingTheCustomLayer) {
    EXPECT_TRUE(window().rules.quick_add("只在自定义", {".only"}));
    EXPECT_TRUE(window().rules.quick_add("音乐", {".extra"}));
    page()._load_rules();
    EXPECT_TRUE(row_names().contains("只在自定义"));
    EXPECT_TRUE(row_text("音乐", "rule_extensions").contains(".extra"));
    click(child<QPushButton>("clear_custom_btn"));
    QDialog* confirm = find_dialog("确认清空");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(child<QLabel>("confirm_label", confirm)->text(),
              "确定要清空所有快速添加的扩展名吗？");
    click(child<QPushButton>("confirm_btn", confirm));
    settle();
    EXPECT_EQ(take_notice(), "✅ 已清空所有自定义规则");
    EXPECT_EQ(row_names(), builtin_names);
    EXPECT_FALSE(row_text("音乐", "rule_extensions").contains(".extra"));
    EXPECT_TRUE(TestEngine().rules.custom_rules().empty());
}

TEST_F(RulesPageTest, NoticeLooksAndClosesItself) {
    page()._show_message("普通消息");
    QPointer<QDialog> notice = find_dialog("提示");
    ASSERT_FALSE(notice.isNull());
    EXPECT_EQ(notice->size(), QSize(350, 150));
    EXPECT_EQ(notice->findChild<QLabel*>("notice_label")->text(), "\u2139\uFE0F 普通消息");
    EXPECT_EQ(notice->pos() - window().pos(),
              QPoint(floor_div(window().width() - 350, 2), floor_div(window().height() - 150, 2)));
    EXPECT_EQ(notice->findChild<QTimer*>("notice_timer")->interval(), NOTICE_LIFETIME_MS);
    fire_timer(notice, "notice_timer");
    EXPECT_TRUE(notice.isNull());
}

TEST_F(RulesPageTest, ChangedRuleIsInForceForTheNextScan) {
    write_file("d/book.epub");
    write_file("d/photo.jpg");
    on_dialog("添加规则", [&](QDialog* dialog) { fill_and_save(dialog, "电子书", "epub", "书"); });
    press(child<QPushButton>("add_rule_btn"));
    press(row("图片")->findChild<QPushButton*>("delete_btn"));
    click(child<QPushButton>("confirm_btn", find_dialog("确认删除")));
    settle();
    take_notice();

    click(window().sidebar_button("classify"));
    auto* sorting = window().page<ClassifyPage>();
    sorting->source_entry->setText(path("d"));
    click(sorting->scan_btn);
    QStringList categories;
    for (const FileItem& item : sorting->files) {
        categories.append(item.name + "=" + item.category);
    }
    categories.sort();
    EXPECT_EQ(categories, QStringList({"book.epub=电子书", "photo.jpg=其他"}));
}

// A change that cannot be written is in force, and the user is told it was not saved.
TEST_F(RulesPageTest, FailedSaveIsReportedAfterTheNotice) {
    mkdir("user_rules.json");  // a folder where the file should be
    // Restoring writes the file even when nothing has changed, so it is enough to cause the failed
    // save.
    restore_all();
    QStringList notices;
    // Two notices are open at once, and take_notice() would read just one of them.
    for (QDialog* dialog : open_dialogs()) {
        if (dialog->windowTitle() == "提示") {
            notices.append(dialog->findChild<QLabel*>("notice_label")->text());
        }
    }
    ASSERT_EQ(notices.size(), 2);
    notices.sort();  // "⚠️" before "✅"; the windows' own order is the window system's
    EXPECT_EQ(notices[1], "✅ 已恢复所有默认规则");
    EXPECT_TRUE(notices[0].startsWith("\u26A0\uFE0F 规则已生效，但保存到 user_rules.json 失败: "))
        << notices[0].toStdString();

    // Closes both, so that take_notice() below cannot pick up an old notice.
    for (QDialog* dialog : open_dialogs()) {
        dialog->close();
    }
    settle();
    on_dialog("添加规则", [&](QDialog* dialog) { fill_and_save(dialog, "电子书", ".epub", "书"); });
    press(child<QPushButton>("add_rule_btn"));
    // Adding through the dialog shows no notice when it succeeds, so the warning about the failed
    // save is the one to be found.
    EXPECT_TRUE(take_notice().contains("保存到 user_rules.json 失败"));
    EXPECT_EQ(row_names().last(), "电子书") << "in force until the program ends";
}

}  // namespace

TEST_F(RulesPageTest, ConditionDialogTakesTextConditionsAndKeepsGroups) {
    EditConditionDialog dialog(&window(), std::nullopt, [](const ConditionRule&) {});
    dialog.name_entry->setText("发票");
    dialog.content_contains_entry->setText("增值税，发票");
    dialog.content_matches_entry->setText("销售方名称[:：]\\s*(?<卖方>\\S+)");
    dialog.match_combo->setCurrentIndex(1);
    dialog.folder_entry->setText("发票");
    QString problem;
    const std::optional<ConditionRule> rule = dialog.rule_from_fields(problem);
    ASSERT_TRUE(rule) << problem.toStdString();
    EXPECT_EQ(rule->content_contains, QStringList({"增值税", "发票"}));
    EXPECT_EQ(rule->match, ConditionMatch::any);
    EXPECT_EQ(dialog.match_combo->currentText(), "任一满足");
    // A build that reads no PDF text says so beside the text conditions.
    EXPECT_EQ(dialog.pdf_note->isHidden(), pdf_text_available());
    EXPECT_EQ(dialog.pdf_note->text(), "此版本不读取 PDF 内容");
    dialog.content_matches_entry->setText("(?<卖方");
    EXPECT_FALSE(dialog.rule_from_fields(problem));
    EXPECT_TRUE(problem.startsWith("正则表达式无效：")) << problem.toStdString();

    // A rule with groups is shown as such, and its groups come back as they were.
    ConditionRule grouped;
    grouped.name = "分组";
    grouped.folder = "分组";
    ConditionRule member;
    member.content_contains = {"草稿"};
    grouped.groups.push_back({GroupKind::none, {member}});
    EditConditionDialog editing(&window(), grouped, [](const ConditionRule&) {});
    EXPECT_FALSE(editing.advanced_label->isHidden());
    EXPECT_EQ(editing.advanced_label->text(), "高级条件（在规则文件中编辑）");
    EXPECT_TRUE(dialog.advanced_label->isHidden());
    problem.clear();
    const std::optional<ConditionRule> kept = editing.rule_from_fields(problem);
    ASSERT_TRUE(kept) << problem.toStdString();
    EXPECT_EQ(kept->groups, grouped.groups);
}

// The example 电子发票 is offered for a new rule and fills its fields; nothing is added until
// saved.
TEST_F(RulesPageTest, ExampleInvoiceRuleFillsTheDialog) {
    ConditionRule saved_rule;
    EditConditionDialog dialog(&window(), std::nullopt,
                               [&](const ConditionRule& rule) { saved_rule = rule; });
    ASSERT_NE(dialog.example_combo, nullptr);
    EXPECT_TRUE(TestEngine().rules.condition_rules().isEmpty());
    dialog.example_combo->setCurrentIndex(dialog.example_combo->findText("电子发票"));
    EXPECT_EQ(dialog.name_entry->text(), "电子发票");
    EXPECT_EQ(dialog.folder_entry->text(), "发票/{开票日期:年}/{销售方}");
    EXPECT_EQ(dialog.ext_entry->text(), ".pdf, .ofd, .xml");
    EXPECT_TRUE(dialog.folder_problem->text().isEmpty())
        << dialog.folder_problem->text().toStdString();
    dialog._on_save();
    EXPECT_EQ(saved_rule.folder, "发票/{开票日期:年}/{销售方}");
    EXPECT_EQ(saved_rule.content_contains, QStringList({"发票号码", "价税合计"}));
    ConditionRule editing = saved_rule;
    EditConditionDialog edited(&window(), editing, [](const ConditionRule&) {});
    EXPECT_EQ(edited.example_combo, nullptr) << "an edited rule is not replaced by an example";
}

// While a condition rule is edited, its dialog counts the files of the last scan it takes, on a
// worker, and lists them with what decided; an edit during a count supersedes it.
TEST_F(RulesPageTest, ConditionDialogPreviewsTheScannedFilesItTakes) {
    {
        EditConditionDialog before_scan(&window(), std::nullopt, [](const ConditionRule&) {});
        EXPECT_EQ(before_scan.preview->count_label->text(), "扫描文件夹后在此显示符合的文件");
    }
    write_file("d/a.txt", "销售方名称：上海某某有限公司\n发票号码 1");
    write_file("d/b.txt", "本季度报告");
    write_file("d/photo.jpg");
    click(window().sidebar_button("classify"));
    auto* sorting = window().page<ClassifyPage>();
    sorting->source_entry->setText(path("d"));
    click(sorting->scan_btn);

    EditConditionDialog dialog(&window(), std::nullopt, [](const ConditionRule&) {});
    RulePreviewBox* preview = dialog.preview;
    const auto shows = [&](int count) {
        const QString text = QString("当前文件夹中有 %1 个文件符合").arg(count);
        const bool shown = QTest::qWaitFor(
            [&] {
                return !preview->pause->isActive() && WorkJob::active() == 0 &&
                       preview->count_label->text() == text;
            },
            20000);
        EXPECT_TRUE(shown) << preview->count_label->text().toStdString();
        return shown;
    };
    const auto rows = [&] {
        QStringList texts;
        for (int i = 0; i < preview->match_list->count(); ++i) {
            texts.append(preview->match_list->item(i)->text());
        }
        return texts;
    };
    EXPECT_EQ(preview->count_label->text(), "填写条件后，在此显示扫描的文件夹中符合的文件");

    dialog.content_contains_entry->setText("发票");
    ASSERT_TRUE(shows(1));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(rows()[0].startsWith("a.txt")) << rows()[0].toStdString();
    EXPECT_TRUE(rows()[0].contains("内容包含「发票」")) << rows()[0].toStdString();

    dialog.content_contains_entry->clear();
    dialog.ext_entry->setText(".txt, .jpg");
    ASSERT_TRUE(shows(3));

    // A named group the folder template takes shows its value and the folder it makes.
    dialog.ext_entry->clear();
    dialog.content_matches_entry->setText("销售方名称[:：]\\s*(?<卖方>\\S+)");
    dialog.folder_entry->setText("发票/{内容:卖方}");
    ASSERT_TRUE(shows(1));
    EXPECT_TRUE(rows()[0].contains("→  发票/上海某某有限公司")) << rows()[0].toStdString();
    EXPECT_TRUE(rows()[0].contains("卖方 = 上海某某有限公司")) << rows()[0].toStdString();

    // An invalid pattern counts nothing and says why.
    dialog.content_matches_entry->setText("(?<卖方");
    EXPECT_TRUE(preview->count_label->text().startsWith("正则表达式无效："))
        << preview->count_label->text().toStdString();
    EXPECT_EQ(preview->match_list->count(), 0);

    // The count of ".jpg" is held on its worker with its answer; the dialog still takes edits,
    // and once the newer one is due, the held answer is dropped and the newer one counted.
    dialog.content_matches_entry->clear();
    dialog.folder_entry->clear();
    QSemaphore entered;
    QSemaphore go;
    std::atomic<int> counts = 0;
    RulePreviewBox::on_counted = [&] {
        if (counts++ == 0) {
            entered.release();
            go.acquire();
        }
    };
    dialog.ext_entry->setText(".jpg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.tryAcquire(); }, 20000));
    dialog.ext_entry->setText(".txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->pause->isActive(); }, 20000));
    go.release();
    EXPECT_TRUE(shows(2));
    RulePreviewBox::on_counted = nullptr;
    EXPECT_EQ(counts.load(), 2);
}
