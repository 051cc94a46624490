#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/rules/name_template.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

TEST(NameTemplate, MadeNamesAndRefusals) {
    const NameValues photo{"IMG_0001", QDateTime(QDate(2019, 7, 14), QTime(10, 15, 30)), 7, 3,
                           "图片"};
    const struct {
        const char* text;
        const char* made;  // or the reason it is refused
    } cases[] = {
        {"{年}{月}{日}_{时}{分}{秒}", "20190714_101530.JPG"},
        {"{年}-{月}-{日} {原名}", "2019-07-14 IMG_0001.JPG"},
        {"{分类}_{序号}", "图片_007.JPG"},
        {"旅行 {原名}", "旅行 IMG_0001.JPG"},
        {"", "模板为空"},
        {"  ", "模板为空"},
        {"{年}/{月}", "不能含有「/」"},
        {"a\\b", "不能含有「\\」"},
        {"a:b", "不能含有「:」"},
        {"{年份}", "未知的部分「{年份}」"},
        {"{年", "「{」没有配对"},
        {"年}", "「}」没有配对"},
        {"..", "结果可能为空或为「.」「..」"},
        {".", "结果可能为空或为「.」「..」"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<NameTemplate> parsed = NameTemplate::parse(QString::fromUtf8(c.text));
        if (parsed) {
            EXPECT_EQ(parsed->expand(photo, ".JPG"), QString::fromUtf8(c.made));
        } else {
            EXPECT_EQ(parsed.error(), QString::fromUtf8(c.made));
        }
    }
    // No name is longer than 255 characters, nor its template; what a template makes is cut
    // once, not a character at a time.
    EXPECT_TRUE(NameTemplate::parse(QString(255, 'a')));
    for (const qsizetype size : {256, 300000}) {
        const Result<NameTemplate> refused = NameTemplate::parse(QString(size, 'a'));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "超过 255 个字符");
    }
    const NameValues long_stem{QString(255, QChar(u'长')), {}, 0, 1, "文档"};
#ifdef _WIN32
    const qsizetype fit = 251;  // UTF-16 units
#else
    const qsizetype fit = 83;  // of 3 bytes each
#endif
    EXPECT_EQ(NameTemplate::parse("{原名}{原名}{原名}")->expand(long_stem, ".txt"),
              QString(fit, QChar(u'长')) + ".txt");
    // Too long for a name: the text gives way, the extension stays.
    const QString long_name =
        NameTemplate::parse(QString(255, QChar(u'长')))->expand(photo, ".JPG");
    EXPECT_TRUE(long_name.endsWith(".JPG"));
#ifdef _WIN32
    EXPECT_LE(long_name.size(), 255) << "UTF-16 units, as Windows counts a name";
#else
    EXPECT_LE(long_name.toUtf8().size(), 255) << "bytes, as POSIX systems count a name";
#endif
    EXPECT_EQ(name_template_example("{年}{月}{日}_{时}{分}{秒}"),
              "IMG_0001.JPG → 20190714_101530.JPG");
    EXPECT_EQ(name_template_example("{年}/"), "⚠️ 无效：不能含有「/」");
}

class RenameRunTest : public TempDirTest {};

// Photos renamed by the moment they were taken: two of one second are both kept, a raw file and
// a sidecar take their photo's new stem, and the undo gives every file its old name, place,
// bytes and time back.
TEST_F(RenameRunTest, RenamedByTheirDateAndBackByTheUndo) {
    write_file("d/IMG_0001.JPG", jpeg_with_date("2019:07:14 10:15:30"));
    write_file("d/IMG_0001.CR2", "raw");
    write_file("d/IMG_0001.xmp", "<x/>");
    write_file("d/IMG_0002.JPG", jpeg_with_date("2019:07:14 10:15:30") + "second");
    write_file("d/微信图片_20200101123456.jpg", "chat");
    write_file("d/a.txt", "text");
    QFile old(path("d/a.txt"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)),
                                QFileDevice::FileModificationTime));
    old.close();
    const QHash<QString, QByteArray> before = snapshot("d");
    const QDateTime a_time = QFileInfo(path("d/a.txt")).lastModified();
    TestEngine engine;
    ASSERT_TRUE(engine.rules.set_rename_template("图片", "{年}{月}{日}_{时}{分}{秒}"));
    ASSERT_TRUE(engine.rules.set_rename_template("文档", "{年}-{月}-{日} {原名}"));
    EXPECT_FALSE(engine.rules.set_rename_template("视频", "{年}/{月}"));
    // Of two files that want one name, the first in the records' order takes it.
    QList<FileItem> files = engine.scan(path("d"));
    std::sort(files.begin(), files.end(),
              [](const FileItem& a, const FileItem& b) { return a.name < b.name; });
    const SortResult plan = engine.plan(files, {path("d")});
    const SortResult run = engine.run(files, {path("d")});
    ASSERT_EQ(run.fail_count, 0);
    QStringList placed = QDir(path("d/图片")).entryList(QDir::Files);
    placed.sort();
    EXPECT_EQ(placed,
              QStringList({"20190714_101530.CR2", "20190714_101530.JPG", "20190714_101530.xmp",
                           "20190714_101530_1.JPG", "20200101_123456.jpg"}));
    EXPECT_TRUE(exists("d/文档/2021-03-04 a.txt"));
    bool told = false;
    for (const DetailEntry& detail : run.details) {
        told = told || (detail.file == "a.txt" && detail.placed_name == "2021-03-04 a.txt");
    }
    EXPECT_TRUE(told) << "the result names the new name";
    for (qsizetype i = 0; i < plan.details.size(); ++i) {
        EXPECT_EQ(plan.details[i].placed_name, run.details[i].placed_name);
    }
    // The history tells the run as one that renames, read back from its journal too.
    const std::optional<RunSummary> kept = engine.history.latest_run();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(run_heading(*kept).contains("移动并重命名")) << run_heading(*kept).toStdString();
    const std::optional<RunSummary> reread = History(history_folder()).latest_run();
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->renamed);
    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_EQ(snapshot("d"), before);
    EXPECT_EQ(QFileInfo(path("d/a.txt")).lastModified(), a_time);
}

// Sorting a renaming run's own result again changes nothing: a file already holding its made name
// or one of its clash names stays as it is.
TEST_F(RenameRunTest, ARenamedFileKeepsItsNameWhenSortedAgain) {
    for (int i = 0; i < 3; ++i) {
        write_file(QStringLiteral("d/IMG_%1.JPG").arg(i),
                   jpeg_with_date("2019:07:14 10:15:30") + QByteArray::number(i));
    }
    TestEngine engine;
    ASSERT_TRUE(engine.rules.set_rename_template("图片", "{年}{月}{日}_{时}{分}{秒}"));
    ASSERT_EQ(engine.run(engine.scan(path("d")), {path("d")}).success_count, 3);
    const QHash<QString, QByteArray> sorted = snapshot("d");
    for (int again = 0; again < 2; ++again) {
        const QList<FileItem> files = engine.scan(path("d/图片"));
        const SortResult plan = engine.plan(files, {path("d")});
        const SortResult run = engine.run(files, {path("d")});
        EXPECT_EQ(run.success_count, 0);
        EXPECT_EQ(run.skipped_count, 3);
        for (qsizetype i = 0; i < run.details.size(); ++i) {
            EXPECT_EQ(run.details[i].message, "文件已在目标位置");
            EXPECT_EQ(plan.details[i].message, run.details[i].message);
        }
        EXPECT_EQ(snapshot("d"), sorted);
    }
}

// {序号} counts per destination folder in the records' order, padded to the widest.
TEST_F(RenameRunTest, NumbersCountPerFolder) {
    for (int i = 0; i < 10; ++i) {
        write_file(QStringLiteral("d/doc%1.txt").arg(i), QByteArray::number(i));
    }
    write_file("d/song.mp3", "mp3");
    TestEngine engine;
    ASSERT_TRUE(engine.rules.set_rename_template("文档", "报告{序号}"));
    ASSERT_TRUE(engine.rules.set_rename_template("音乐", "{序号}"));
    QList<FileItem> files = engine.scan(path("d"));
    std::sort(files.begin(), files.end(),
              [](const FileItem& a, const FileItem& b) { return a.name < b.name; });
    ASSERT_EQ(engine.run(files, {path("d")}).fail_count, 0);
    EXPECT_EQ(read_file("d/文档/报告01.txt"), "0");
    EXPECT_EQ(read_file("d/文档/报告10.txt"), "9");
    EXPECT_EQ(read_file("d/音乐/1.mp3"), "mp3");
}

}  // namespace
