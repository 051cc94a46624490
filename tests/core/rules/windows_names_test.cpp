// Names Windows reserves or cuts off (device names, a trailing dot or space): refused wherever a
// template, a category or a condition rule is entered, ignored where the rules file holds one,
// and never made by a run, on every system.
#include <QDir>

#include "core/platform/windows_names.h"
#include "core/rules/condition_rules.h"
#include "core/rules/folder_template.h"
#include "core/rules/name_template.h"
#include "core/rules/rules.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

TEST(WindowsNames, DeviceNamesInAnyCaseWithOrWithoutExtensionAndTrailingDotsOrSpaces) {
    const struct {
        const char* name;
        const char* problem;  // empty: usable
    } cases[] = {
        {"COM1", "Windows 保留的名称「COM1」"},
        {"com9.txt", "Windows 保留的名称「com9」"},
        {"Nul.tar.gz", "Windows 保留的名称「Nul」"},
        {"aux .c", "Windows 保留的名称「aux」"},
        {"CON", "Windows 保留的名称「CON」"},
        {"prn", "Windows 保留的名称「prn」"},
        {"LPT5.pdf", "Windows 保留的名称「LPT5」"},
        {"README.", "Windows 不接受以点结尾的名称「README.」"},
        {"点结尾 ", "Windows 不接受以空格结尾的名称「点结尾 」"},
        {"COM0", ""},
        {"COM10", ""},
        {"CONSOLE.log", ""},
        {"LPT", ""},
        {"xcon", ""},
        {"报告.docx", ""},
        {".DS_Store", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_name_problem(QString::fromUtf8(c.name)), QString::fromUtf8(c.problem))
            << c.name;
    }
    EXPECT_EQ(windows_path_problem("C:/Users/我/trail_tgt./x"),
              "Windows 不接受以点结尾的名称「trail_tgt.」");
    EXPECT_EQ(windows_path_problem("发票\\CON"), "Windows 保留的名称「CON」");
    EXPECT_EQ(windows_path_problem("C:/Users/我/下载"), "");
}

TEST(WindowsNames, TemplatesThatWouldMakeOneAreRefusedWithTheName) {
    const struct {
        const char* text;
        const char* problem;  // empty: accepted
    } names[] = {
        {"COM{序号}", "Windows 保留的名称「COM1」"},
        {"NUL", "Windows 保留的名称「NUL」"},
        {"lpt{序号}", "Windows 保留的名称「lpt1」"},
        {"{原名}.", "Windows 不接受以点结尾的名称「IMG_0001.」"},
        {"COM{年}", ""},
        {"CON_{原名}", ""},
        {"{年}{月}{日}_{时}{分}{秒}", ""},
    };
    for (const auto& c : names) {
        const Result<NameTemplate> parsed = NameTemplate::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed ? QString() : parsed.error(), QString::fromUtf8(c.problem)) << c.text;
    }
    EXPECT_EQ(name_template_example("COM{序号}"),
              "⚠️ 无效：Windows 保留的名称「COM1」");
    const struct {
        const char* text;
        const char* problem;
    } folders[] = {
        {"AUX", "Windows 保留的名称「AUX」"},
        {"发票/CON", "Windows 保留的名称「CON」"},
        {"发票/con.d", "Windows 保留的名称「con」"},
        {"点结尾./{年}", "Windows 不接受以点结尾的名称「点结尾.」"},
        {"{年}./发票", "Windows 不接受以点结尾的名称「2019.」"},
        {"发票/{年}", ""},
        {"{分类}/{扩展名}", ""},
    };
    for (const auto& c : folders) {
        const Result<FolderTemplate> parsed = FolderTemplate::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed ? QString() : parsed.error(), QString::fromUtf8(c.problem)) << c.text;
    }
    // A file's own extension naming a device ("thesis.aux") makes a folder Windows can open.
    const Result<FolderTemplate> by_extension = FolderTemplate::parse("大文件/{扩展名}");
    ASSERT_TRUE(by_extension);
    EXPECT_EQ(by_extension->expand({"文档", QDate(2020, 1, 1), ".aux"}), "大文件/aux_");
    // A name made of a file's own part that Windows cannot use leaves the file its name.
    const Result<NameTemplate> original = NameTemplate::parse("{原名}");
    ASSERT_TRUE(original);
    EXPECT_EQ(original->expand({"报告.", {}, 1, 1, "文档"}, ""), "报告.");
}

class WindowsNamesRunTest : public TempDirTest {};

// Entered: each editor's store refuses with the reason and keeps what it had. Read from the
// rules file: the category, the condition rule and the template are ignored, so a run makes
// none of CON, AUX, COM1 or "README." and fails no file.
TEST_F(WindowsNamesRunTest, RefusedWhereEnteredIgnoredWhereRead) {
    {
        TestEngine engine;
        const Result<void> category = engine.rules.edit_rule("文档", {".docx"}, "CON");
        ASSERT_FALSE(category);
        EXPECT_EQ(category.error(), "Windows 保留的名称「CON」");
        const Result<void> custom = engine.rules.add_custom_rule(".xyz", "prn");
        ASSERT_FALSE(custom);
        EXPECT_EQ(custom.error(), "Windows 保留的名称「prn」");
        EXPECT_FALSE(engine.rules.set_rename_template("图片", "COM{序号}"));
        EXPECT_EQ(engine.rules.all_rules().at("文档").folder, "文档");
        EXPECT_EQ(engine.rules.rename_template("图片"), "");
    }
    write_file(RULES_FILE_NAME.toStdString().c_str(), R"({
  "custom_rules": {"点结尾.": [".xyz"]},
  "user_modified_rules": {"文档": {"extensions": [".docx", ".txt"], "folder": "CON"}},
  "deleted_categories": [],
  "condition_rules": [{"name": "发票", "extensions": [".pdf"], "folder": "发票/AUX"}],
  "rename_templates": {"图片": "COM{序号}", "其他": "{原名}."}
})");
    write_file("d/报告.docx", "doc");
    write_file("d/票.pdf", "pdf");
    write_file("d/a.jpg", "jpg");
    write_file("d/README", "readme");
    write_file("d/x.xyz", "xyz");
    TestEngine engine;
    const CompiledConditionRule& invoice = engine.rules.snapshot()->conditions.at(0);
    EXPECT_EQ(invoice.problem, "文件夹模板无效：Windows 保留的名称「AUX」");
    const SortResult run = engine.run(engine.scan(path("d")), {path("d")});
    EXPECT_EQ(run.fail_count, 0);
    QStringList made;
    for (const QString& file :
         QDir(path("d")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        made.append(file);
        for (const QString& inner : QDir(path("d/" + file)).entryList(QDir::Files)) {
            made.append(file + "/" + inner);
        }
    }
    for (const QString& name : made) {
        for (const QString& part : name.split('/')) {
            EXPECT_EQ(windows_name_problem(part), "") << name.toStdString();
        }
    }
    EXPECT_TRUE(exists("d/图片/a.jpg")) << made.join(", ").toStdString();
    EXPECT_FALSE(exists("d/CON"));
}

}  // namespace
