// Names in any script, whatever the system's code page, and Windows' own rules for names.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

using UnicodePathsTest = TempDirTest;

// Chinese names, names outside code page 936 and a path of more than 300 characters are
// scanned, then moved or copied, and found at their targets with their contents.
TEST_F(UnicodePathsTest, AnyNameIsScannedAndSortedExactly) {
    // Four folders of 70 characters each: within every file system's 255-byte name limit.
    const QString long_folder = QStringList(4, QString(70, QChar(u'长'))).join('/');
    const QStringList names = {"报告 最终版.docx", "😀.txt",        "ñandú.jpg",
                               "日本語の名前.mp3", "Ελληνικά.zip", long_folder + "/深处的文件.txt"};
    for (const QString& mode : {QStringLiteral("move"), QStringLiteral("copy")}) {
        const QString source = "数据 folder " + mode;
        for (const QString& name : names) {
            write_file(source + "/" + name, name.toUtf8());
        }
        ASSERT_GT(path(source + "/" + names.last()).size(), 300);
        TestEngine classifier;
        const QList<FileItem> files = classifier.list(path(source), true);
        ASSERT_EQ(files.size(), names.size()) << mode.toStdString();
        const ClassificationResult result = classifier.run(
            files, {path(source)}, RunOptions{mode == "move" ? SortMode::move : SortMode::copy});
        EXPECT_EQ(result.success_count, names.size()) << mode.toStdString();
        for (const QString& name : names) {
            const QString file = QFileInfo(name).fileName();
            const QString folder = classifier.rules.category_of(file).second;
            EXPECT_EQ(read_file(source + "/" + folder + "/" + file), name.toUtf8())
                << name.toStdString();
            EXPECT_EQ(exists(source + "/" + name), mode == "copy") << name.toStdString();
        }
    }
}

// A folder given relative to the working folder is scanned like an absolute one.
TEST_F(UnicodePathsTest, RelativeFolderIsScanned) {
    write_file("相对/a.txt");
    write_file("相对/b.jpg");
    TestEngine classifier;
    EXPECT_EQ(classifier.list("相对").size(), 2);
}

#ifdef _WIN32

// Windows forbids some folder names; records for them fail instead of landing elsewhere.
TEST_F(UnicodePathsTest, FolderNamesWindowsForbidsFailTheirRecords) {
    const QString source = write_file("d/a.txt", "a");
    const QString forbidden[] = {"CON", "aux", "nul.txt", "COM1", "尾点.", "尾空 ",
                                 "a<b", "a:b", "a|b",     "a?b",  "a*b",   "a\"b"};
    for (const QString& folder : forbidden) {
        FileItem item{source, "a.txt", ".txt", 1, "文档", folder};
        TestEngine classifier;
        const ClassificationResult result = classifier.run({item}, {path("t")}, copying());
        EXPECT_EQ(result.fail_count, 1) << folder.toStdString();
        EXPECT_TRUE(result.details[0].message.contains("Windows")) << folder.toStdString();
    }
    EXPECT_EQ(QDir(path("t")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
    EXPECT_EQ(read_file("d/a.txt"), "a");
}

// NTFS compares names without letter case: "A.TXT" clashes with "a.txt" and a file is never
// taken for another.
TEST_F(UnicodePathsTest, NamesDifferingInCaseClash) {
    write_file("t/文档/report.txt", "old");
    const QString source = write_file("d/REPORT.TXT", "new");
    TestEngine classifier;
    const ClassificationResult result =
        classifier.run(classifier.list(path("d")), {path("t")}, RunOptions{SortMode::move});
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(read_file("t/文档/report.txt"), "old");
    EXPECT_EQ(read_file("t/文档/REPORT_1.TXT"), "new");
    // The same file under a name in other letters is already in place.
    const FileItem same{path("t/文档/report.txt"), "REPORT.txt", ".txt", 3, "文档", "文档"};
    const ClassificationResult again =
        classifier.run({same}, {path("t")}, RunOptions{SortMode::move});
    EXPECT_EQ(again.skipped_count, 1);
    EXPECT_EQ(read_file("t/文档/report.txt"), "old");
}

// A move to another volume (the test script maps a second Linux file system as a drive)
// keeps the modification time and removes the source only after a complete copy.
TEST_F(UnicodePathsTest, MoveAcrossVolumesKeepsModificationTime) {
    const QString volume = qEnvironmentVariable("ORDVALE_SECOND_VOLUME");
    if (volume.isEmpty()) {
        GTEST_SKIP() << "no second volume given in ORDVALE_SECOND_VOLUME";
    }
    const QString source = write_file("d/跨卷 文件.txt", "moved across");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1500000000);
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    QTemporaryDir target(volume + "/ordvale-XXXXXX");
    ASSERT_TRUE(target.isValid());
    TestEngine classifier;
    const ClassificationResult result =
        classifier.run(classifier.list(path("d")), {target.path()}, RunOptions{SortMode::move});
    ASSERT_EQ(result.success_count, 1) << result.details[0].message.toStdString();
    const QString moved = target.path() + "/文档/跨卷 文件.txt";
    EXPECT_EQ(read_whole_file(moved), "moved across");
    EXPECT_EQ(QFileInfo(moved).lastModified().toSecsSinceEpoch(), 1500000000);
    EXPECT_FALSE(exists("d/跨卷 文件.txt"));
    EXPECT_TRUE(
        QDir(target.path()).entryList({".ordvale-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

#endif

}  // namespace
