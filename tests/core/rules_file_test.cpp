#include "core/rules_file.h"
#include "core/file_classifier.h"
#include "support/temp_dir.h"

namespace {

using RulesFileTest = TempDirTest;

TEST_F(RulesFileTest, WritesTheDocumentedLayoutByteForByte) {
    FileClassifier classifier;
    classifier.edit_rule("图片", {".jpg", ".png"}, "图片");
    classifier.delete_category("视频");
    const QByteArray expected =
        "{\n"
        "  \"custom_rules\": {},\n"
        "  \"user_modified_rules\": {\n"
        "    \"图片\": {\n"
        "      \"extensions\": [\n"
        "        \".jpg\",\n"
        "        \".png\"\n"
        "      ],\n"
        "      \"folder\": \"图片\"\n"
        "    }\n"
        "  },\n"
        "  \"deleted_categories\": [\n"
        "    \"视频\"\n"
        "  ]\n"
        "}";
    EXPECT_EQ(read_file("user_rules.json"), expected);
}

TEST_F(RulesFileTest, RoundTripsEveryLayerInOrder) {
    {
        FileClassifier classifier;
        classifier.custom_rules["z"] = {".b", ".a"};
        classifier.custom_rules["a"] = {".c"};
        classifier.edit_rule("文档", {".txt"}, "文字");
        classifier.edit_rule("带\"引号\\和\t制表", {".q"}, "f");
        classifier.delete_category("音乐");
        classifier.delete_category("图片");
    }
    FileClassifier reread;
    ASSERT_EQ(reread.custom_rules.size(), 2u);
    EXPECT_EQ(reread.custom_rules.begin()->first, "z");
    EXPECT_EQ(reread.custom_rules.at("z"), QStringList({".b", ".a"}));
    EXPECT_EQ(reread.get_deleted_categories(), QStringList({"音乐", "图片"}));
    EXPECT_TRUE(reread.is_rule_modified("带\"引号\\和\t制表"));
    EXPECT_EQ(reread.get_all_rules().at("文档").folder, "文字");
    EXPECT_TRUE(read_file("user_rules.json").contains("\\\"引号\\\\和\\t制表"));
}

TEST_F(RulesFileTest, UnreadableOrMalformedFilesGiveEmptyLayersSilently) {
    const QByteArray cases[] = {
        "{}",
        "not json",
        "[1, 2]",
        "\"text\"",
        "",
        "\xEF\xBB\xBF{\"deleted_categories\": [\"图片\"]}",
        "{\"deleted_categories\": [\"\xff\"]}",
        "{\"deleted_categories\": \"图片\"}",
        "{\"deleted_categories\": [1]}",
        "{\"custom_rules\": [\".x\"]}",
        "{\"custom_rules\": {\"a\": \".x\"}}",
        "{\"user_modified_rules\": {\"图片\": {\"extensions\": [\".x\"]}}}",
        "{\"user_modified_rules\": {\"图片\": {\"extensions\": \".x\", \"folder\": \"f\"}}}",
        "{\"user_modified_rules\": {\"图片\": {\"extensions\": [], \"folder\": 3}}, "
        "\"deleted_categories\": [\"视频\"]}",
        "{\"user_modified_rules\": null}",
    };
    for (const QByteArray& content : cases) {
        write_file("user_rules.json", content);
        testing::internal::CaptureStdout();
        FileClassifier classifier;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(classifier.get_all_rules().size(), 7u) << content.toStdString();
        EXPECT_TRUE(classifier.get_deleted_categories().isEmpty()) << content.toStdString();
        EXPECT_TRUE(classifier.custom_rules.empty()) << content.toStdString();
        EXPECT_FALSE(classifier.is_rule_modified("图片")) << content.toStdString();
        EXPECT_EQ(read_file("user_rules.json"), content) << "left untouched";
    }
}

TEST_F(RulesFileTest, FirstChangeAfterBadFileWritesOnlyTheNewState) {
    write_file("user_rules.json", "[\"broken\"]");
    FileClassifier classifier;
    classifier.delete_category("图片");
    RuleLayers layers;
    layers.deleted_categories = {"图片"};
    EXPECT_EQ(read_file("user_rules.json"), rules_file_text(layers));
}

TEST_F(RulesFileTest, OtherMembersAreIgnoredAndDroppedOnNextWrite) {
    write_file("user_rules.json",
               "{\"version\": 2, \"deleted_categories\": [\"图片\"], \"custom_rules\": "
               "{\"x\": [\".x\"]}}");
    FileClassifier classifier;
    EXPECT_EQ(classifier.get_deleted_categories(), QStringList({"图片"}));
    classifier.save_custom_rules();
    const QByteArray text = read_file("user_rules.json");
    EXPECT_FALSE(text.contains("version"));
    EXPECT_TRUE(
        text.startsWith("{\n  \"custom_rules\": {\n    \"x\": [\n      \".x\"\n    ]\n  },"));
}

TEST_F(RulesFileTest, ReplacementLeavesNoTemporaryFiles) {
    FileClassifier classifier;
    for (int i = 0; i < 5; ++i) {
        classifier.edit_rule(QStringLiteral("c%1").arg(i), {".x"}, "f");
    }
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"user_rules.json"}));
}

}  // namespace
