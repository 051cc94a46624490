#include <QFile>

#include "core/rules/builtin_rules.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "support/temp_dir.h"

namespace {

using RulesTest = TempDirTest;

QStringList names_of(const RuleMap& rules) {
    QStringList names;
    for (const auto& [name, rule] : rules) {
        names.append(name);
    }
    return names;
}

const QStringList builtin_names = {"图片", "文档", "视频", "音乐", "压缩包", "安装包", "代码文件"};

TEST_F(RulesTest, StartsWithBuiltInTableAndWritesNothing) {
    RuleStore store{default_rules_file()};
    const RuleMap all = store.all_rules();
    EXPECT_EQ(names_of(all), builtin_names);
    for (const auto& [name, rule] : all) {
        EXPECT_EQ(rule.folder, name);
        EXPECT_FALSE(store.is_rule_modified(name));
    }
    EXPECT_EQ(all.at("代码文件").extensions.size(), 19);
    EXPECT_TRUE(store.deleted_categories().isEmpty());
    EXPECT_FALSE(exists("user_rules.json"));
}

TEST_F(RulesTest, CategoryLookupUsesTheLastSuffixOnly) {
    RuleStore store{default_rules_file()};
    const struct {
        const char* path;
        const char* category;
        const char* folder;
    } cases[] = {
        {"photo.JPG", "图片", "图片"},
        {"archive.tar.gz", "压缩包", "压缩包"},
        {"a.b.mp3", "音乐", "音乐"},
        {"README", "其他", "其他文件"},
        {".gitignore", "其他", "其他文件"},
        {"notes.", "其他", "其他文件"},
        {"/some/dir.jpg/x.PDF", "文档", "文档"},
        {"dir.d/noext", "其他", "其他文件"},
    };
    for (const auto& c : cases) {
        const auto [category, folder] = store.category_of(QString::fromUtf8(c.path));
        EXPECT_EQ(category, QString::fromUtf8(c.category)) << c.path;
        EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.path;
    }
}

TEST_F(RulesTest, EditRuleNormalisesAndKeepsPlace) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.edit_rule("图片", {"JPG", " .Png ", ""}, "图片"));
    const RuleMap all = store.all_rules();
    EXPECT_EQ(names_of(all).first(), "图片");
    EXPECT_EQ(all.at("图片").extensions, QStringList({".jpg", ".png", "."}));
    EXPECT_TRUE(store.is_rule_modified("图片"));
    EXPECT_EQ(store.category_of("x.gif").first, "其他");
    // Non-ASCII letters are lower-cased too, and repeats are kept.
    EXPECT_TRUE(store.edit_rule("图片", {"ÄB", "äb"}, "图片"));
    EXPECT_EQ(store.all_rules().at("图片").extensions, QStringList({".äb", ".äb"}));
}

TEST_F(RulesTest, EditRuleRefusesMissingInputAndWritesNothing) {
    RuleStore store{default_rules_file()};
    EXPECT_FALSE(store.edit_rule("", {".a"}, "f"));
    EXPECT_FALSE(store.edit_rule("c", {}, "f"));
    EXPECT_FALSE(store.edit_rule("c", {".a"}, ""));
    EXPECT_FALSE(exists("user_rules.json"));
    EXPECT_EQ(store.all_rules().size(), 7u);
}

TEST_F(RulesTest, MergeOrderBuiltInThenUserDefinedThenCustom) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.quick_add("自定义", {".zzz"}));
    EXPECT_TRUE(store.quick_add("文档", {".pdf", ".abc"}));
    EXPECT_TRUE(store.edit_rule("电子书", {".epub"}, "书"));
    EXPECT_TRUE(store.edit_rule("漫画", {".cbz"}, "漫画"));
    const RuleMap all = store.all_rules();
    EXPECT_EQ(names_of(all), builtin_names + QStringList({"电子书", "漫画", "自定义"}));
    EXPECT_EQ(all.at("自定义").folder, "自定义");
    EXPECT_EQ(all.at("电子书").folder, "书");
    EXPECT_TRUE(store.is_rule_modified("电子书"));
    // The union adds each text once and keeps the category's place and folder.
    const QStringList docs = all.at("文档").extensions;
    EXPECT_EQ(docs.count(".pdf"), 1);
    EXPECT_TRUE(docs.contains(".abc"));
    EXPECT_EQ(all.at("文档").folder, "文档");
    EXPECT_EQ(store.category_of("a.abc").first, "文档");
    EXPECT_EQ(store.category_of("a.zzz"), std::make_pair(QString("自定义"), QString("自定义")));
}

TEST_F(RulesTest, FirstCategoryWinsForSharedExtension) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.edit_rule("截图", {".png"}, "截图"));
    EXPECT_EQ(store.category_of("a.png").first, "图片");
    EXPECT_TRUE(store.delete_category("图片"));
    EXPECT_EQ(store.category_of("a.png").first, "截图");
}

TEST_F(RulesTest, DeleteAndRestoreKeepEditsButRestoreAllDropsThem) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.edit_rule("图片", {".jpg"}, "照片"));
    EXPECT_TRUE(store.edit_rule("电子书", {".epub"}, "书"));
    EXPECT_TRUE(store.quick_add("视频", {".xyz"}));
    EXPECT_TRUE(store.delete_category("图片"));
    EXPECT_TRUE(store.delete_category("电子书"));
    EXPECT_TRUE(store.delete_category("视频"));
    RuleMap all = store.all_rules();
    EXPECT_FALSE((all.count("图片") > 0));
    EXPECT_FALSE((all.count("电子书") > 0));
    EXPECT_FALSE((all.count("视频") > 0));
    EXPECT_EQ(store.deleted_categories(), QStringList({"图片", "电子书", "视频"}));

    EXPECT_TRUE(store.restore_category("图片"));
    EXPECT_TRUE(store.restore_category("电子书"));
    all = store.all_rules();
    EXPECT_EQ(all.at("图片").folder, "照片");
    EXPECT_TRUE((all.count("电子书") > 0));

    EXPECT_TRUE(store.restore_all_categories());
    all = store.all_rules();
    EXPECT_EQ(all.at("图片").folder, "图片");
    EXPECT_FALSE((all.count("电子书") > 0));
    EXPECT_TRUE(all.at("视频").extensions.contains(".xyz"));  // the custom layer stays
    EXPECT_TRUE(store.deleted_categories().isEmpty());
}

TEST_F(RulesTest, RepeatedDeleteOrRestoreWritesNothing) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.delete_category("音乐"));
    const QByteArray before = read_file("user_rules.json");
    QFile::remove(path("user_rules.json"));
    EXPECT_TRUE(store.delete_category("音乐"));
    EXPECT_TRUE(store.restore_category("不存在"));
    EXPECT_FALSE(exists("user_rules.json"));
    EXPECT_EQ(store.deleted_categories(), QStringList({"音乐"}));
    // The returned list is a copy.
    QStringList copy = store.deleted_categories();
    copy.clear();
    EXPECT_EQ(store.deleted_categories().size(), 1);
    EXPECT_FALSE(before.isEmpty());
}

TEST_F(RulesTest, AddCustomRuleTakesExtensionFromBuiltInsForThisProcessOnly) {
    {
        RuleStore store{default_rules_file()};
        EXPECT_TRUE(store.add_custom_rule(".PDF", " 合同 "));
        EXPECT_FALSE(store.default_rules().at("文档").extensions.contains(".pdf"));
        EXPECT_EQ(store.custom_rules().at("合同"), QStringList({".pdf"}));
        EXPECT_EQ(store.category_of("a.pdf").first, "合同");
        EXPECT_TRUE(store.add_custom_rule("pdf", "合同"));  // nothing new, still saved
        EXPECT_EQ(store.custom_rules().at("合同").size(), 1);
        EXPECT_FALSE(store.add_custom_rule("  ", "x"));
        EXPECT_FALSE(store.add_custom_rule(".x", "  "));
        // DEFAULT_RULES itself is never changed.
        EXPECT_TRUE(DEFAULT_RULES.at("文档").extensions.contains(".pdf"));
    }
    RuleStore restarted{default_rules_file()};
    EXPECT_EQ(restarted.category_of("a.pdf").first, "文档");
    EXPECT_EQ(restarted.custom_rules().at("合同"), QStringList({".pdf"}));
}

TEST_F(RulesTest, RemoveCustomRuleDropsEmptyEntries) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.quick_add("a", {".x", ".y"}));
    EXPECT_TRUE(store.quick_add("empty", {}));
    EXPECT_TRUE(store.quick_add("b", {".x"}));
    EXPECT_EQ(store.remove_custom_rule("X").value(), true);
    ASSERT_EQ(store.custom_rules().size(), 1u);
    EXPECT_EQ(store.custom_rules().at("a"), QStringList({".y"}));
    QFile::remove(path("user_rules.json"));
    EXPECT_EQ(store.remove_custom_rule(".none").value(), false);
    EXPECT_TRUE(exists("user_rules.json"));
}

TEST_F(RulesTest, WriteFailureIsPrintedAndChangeStaysInMemory) {
    mkdir("user_rules.json");  // a folder where the file belongs cannot be replaced
    RuleStore store{default_rules_file()};
    testing::internal::CaptureStdout();
    const Result<void> edited = store.edit_rule("图片", {".jpg"}, "图片");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.code(), FailureCode::not_written);
    EXPECT_EQ(out, "保存规则失败: " + edited.error().toStdString() + "\n");
    EXPECT_EQ(out.rfind("保存规则失败: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_TRUE(store.is_rule_modified("图片"));
    EXPECT_TRUE(QFileInfo(path("user_rules.json")).isDir());
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

}  // namespace
