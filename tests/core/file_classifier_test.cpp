// FileClassifier, the engine as one object: its rule operations with their answers, the public
// custom layer, the scan and the run of records, the sizes and counts, and the history it keeps
// (set_history_folder, last_run, undo_last_run).
#include <QDir>
#include <QFile>

#include "core/file_classifier.h"
#include "core/rules/rules_file.h"
#include "support/temp_dir.h"

namespace {

using FileClassifierTest = TempDirTest;

// Every rule operation answers as its callers take it: true unless the input is refused, the
// file written each time, and a new engine reading it back.
TEST_F(FileClassifierTest, RuleOperationsAnswerAndLastInTheFile) {
    {
        FileClassifier classifier;
        EXPECT_EQ(classifier.get_all_rules().size(), 7u);
        EXPECT_FALSE(classifier.edit_rule("", {".a"}, "f"));
        EXPECT_FALSE(classifier.edit_rule("c", {}, "f"));
        EXPECT_FALSE(exists("user_rules.json")) << "a refused edit writes nothing";
        EXPECT_TRUE(classifier.edit_rule("图片", {"JPG"}, "照片"));
        EXPECT_TRUE(classifier.is_rule_modified("图片"));
        EXPECT_EQ(classifier.get_file_category("a.jpg"),
                  std::make_pair(QString("图片"), QString("照片")));
        EXPECT_TRUE(classifier.delete_category("音乐"));
        EXPECT_TRUE(classifier.delete_category("音乐")) << "deleting again is no failure";
        EXPECT_EQ(classifier.get_deleted_categories(), QStringList({"音乐"}));
        EXPECT_TRUE(classifier.add_custom_rule(".PDF", "合同"));
        EXPECT_FALSE(classifier.add_custom_rule("  ", "x"));
        EXPECT_EQ(classifier.custom_rules.at("合同"), QStringList({".pdf"}));
        EXPECT_TRUE(classifier.get_default_rules().at("文档").extensions.contains(".pdf") == false)
            << "taken from the built-in table for this process";
        EXPECT_TRUE(classifier.remove_custom_rule("pdf"));
        EXPECT_FALSE(classifier.remove_custom_rule(".none"));
        EXPECT_TRUE(classifier.restore_category("音乐"));
        EXPECT_TRUE(classifier.get_deleted_categories().isEmpty());
        EXPECT_TRUE(classifier.delete_category("视频"));
    }
    FileClassifier reread;
    EXPECT_EQ(reread.get_all_rules().at("图片").folder, "照片");
    EXPECT_EQ(reread.get_deleted_categories(), QStringList({"视频"}));
    EXPECT_TRUE(reread.restore_all_categories());
    EXPECT_EQ(reread.get_all_rules().at("图片").folder, "图片");
    EXPECT_TRUE(reread.get_deleted_categories().isEmpty());
}

// The custom layer is a public field: a change made to it directly is in force at the next call,
// written by save_rules (or save_custom_rules), and load_rules reads the file back over it.
TEST_F(FileClassifierTest, DirectChangesOfCustomLayerAreSeenAtOnceAndSavedWhenAsked) {
    FileClassifier classifier;
    EXPECT_EQ(classifier.get_file_category("a.qqq").first, "其他");
    classifier.custom_rules["新"] = {".qqq"};
    EXPECT_EQ(classifier.get_file_category("a.qqq").first, "新");
    classifier.custom_rules = CustomRuleMap();
    EXPECT_EQ(classifier.get_file_category("a.qqq").first, "其他");
    classifier.custom_rules["新"] = {".qqq"};
    classifier.custom_rules.at("新").append(".rrr");
    EXPECT_EQ(classifier.get_file_category("a.rrr").first, "新");
    EXPECT_FALSE(exists("user_rules.json"));
    classifier.save_rules();
    EXPECT_EQ(read_rules_file(default_rules_file()).custom_rules.at("新"),
              QStringList({".qqq", ".rrr"}));
    classifier.custom_rules.clear();
    classifier.load_rules();
    EXPECT_EQ(classifier.custom_rules.at("新"), QStringList({".qqq", ".rrr"}));
    classifier.custom_rules["其他"] = {".x"};
    classifier.save_custom_rules();
    EXPECT_EQ(read_rules_file(default_rules_file()).custom_rules.size(), 2u);
}

// Records of a scan (deep or not, with its progress) sorted by a move or a copy (any mode but
// "move" copies), and the sizes and counts of records.
TEST_F(FileClassifierTest, ScansAndSortsRecordsByMoveOrCopy) {
    write_file("d/a.txt", "12345");
    write_file("d/b.jpg", "1234567");
    write_file("d/sub/c.jpg", "12345678901");
    for (int i = 0; i < 10; ++i) {
        write_file(QStringLiteral("p/%1.txt").arg(i));
    }
    FileClassifier classifier;
    int reported = 0;
    EXPECT_EQ(classifier.scan_files(path("p"), false, [&](int current, int) { reported = current; })
                  .size(),
              10);
    EXPECT_EQ(reported, 10);
    EXPECT_EQ(classifier.scan_files(path("d")).size(), 2);
    const QList<FileItem> files = classifier.scan_files(path("d"), true);
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(FileClassifier::get_total_size(files), 23);
    EXPECT_EQ(FileClassifier::get_total_size({}), 0);
    const CategoryCounts counts = FileClassifier::get_file_count_by_category(files);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at("图片"), 2);
    EXPECT_EQ(counts.at("文档"), 1);
    const CategoryCounts in_order = FileClassifier::get_file_count_by_category(
        {{"a", "a", "", 5, "文档", "文档"}, {"b", "b", "", 7, "图片", "图片"}});
    EXPECT_EQ(in_order.begin()->first, "文档") << "in the order first met";
    EXPECT_EQ(FileClassifier::format_size(1536), "1.50 KB");

    const ClassificationResult copied = classifier.classify_files(files, path("t"), "anything");
    EXPECT_EQ(copied.success_count, 3);
    EXPECT_EQ(read_file("t/文档/a.txt"), "12345");
    EXPECT_TRUE(exists("d/a.txt"));
    int progress = 0;
    const ClassificationResult moved = classifier.classify_files(
        files, path("d"), "move", [&](int current, int, const QString&) { progress = current; });
    EXPECT_EQ(moved.success_count, 3);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(read_file("d/图片/c.jpg"), "12345678901");
    EXPECT_FALSE(exists("d/a.txt"));
}

// The history: the application's unless set; last_run names the newest run, undo_last_run takes
// it back, and a classifier pointed at another folder sees that folder's runs only.
TEST_F(FileClassifierTest, TheLastRunIsUndoneInTheHistoryItWasSetTo) {
    write_file("d/a.txt");
    write_file("e/b.txt");
    FileClassifier classifier;
    EXPECT_FALSE(classifier.last_run().has_value());
    ASSERT_EQ(classifier.classify_files(classifier.scan_files(path("d")), path("d")).success_count,
              1);
    ASSERT_TRUE(classifier.last_run().has_value());
    EXPECT_EQ(classifier.last_run()->id, 1);

    FileClassifier elsewhere;
    elsewhere.set_history_folder(path("other-history"));
    EXPECT_FALSE(elsewhere.last_run().has_value()) << "another folder, no runs";
    ASSERT_EQ(elsewhere.classify_files(elsewhere.scan_files(path("e")), path("e")).run_id, 1);
    EXPECT_TRUE(QDir(path("other-history")).exists());

    const ClassificationResult undone = classifier.undo_last_run();
    EXPECT_EQ(undone.success_count, 1);
    EXPECT_EQ(read_file("d/a.txt"), "x");
    EXPECT_TRUE(exists("e/文档/b.txt")) << "the other history's run stays";
    EXPECT_FALSE(classifier.last_run().has_value()) << "nothing left to undo";
    elsewhere.set_history_folder(QString());  // the application's again
    EXPECT_FALSE(elsewhere.last_run().has_value());
}

}  // namespace
