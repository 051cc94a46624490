#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/platform/size_text.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

using ClassifyTest = TempDirTest;

// Makes a record without a scan, so the target folder can be anything the test wants. The suffix
// stays empty and the category is fixed; the size is what the disk says now and does not follow
// later writes.
FileItem item_for(const QString& path, const QString& folder = QStringLiteral("其他文件")) {
    const QFileInfo info(path);
    return FileItem{path, info.fileName(), QString(), info.size(), QStringLiteral("其他"), folder};
}

// The access time is set 100 seconds before the modification time, so a test can tell whether both
// were kept or one was used for the other. A failed assertion here leaves only this helper, not
// the calling test.
void set_mtime(const QString& path, time_t seconds) {
    struct utimbuf times {
        seconds - 100, seconds
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST_F(ClassifyTest, SortsIntoTheScannedFolderWithDetails) {
    write_file("d/a.jpg", "aa");
    write_file("d/b.txt", "bbb");
    write_file("d/c");
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"));
    std::vector<std::tuple<int, int, QString>> reports;
    const ClassificationResult result = classifier.run(
        files, {path("d")}, RunOptions{SortMode::move},
        [&](int i, int n, const QString& name) { reports.emplace_back(i, n, name); });
    EXPECT_EQ(result.success_count, 3);
    EXPECT_EQ(result.fail_count, 0);
    EXPECT_EQ(result.skipped_count, 0);
    EXPECT_EQ(result.total_size, 6);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(std::get<0>(reports.back()), 3);
    EXPECT_EQ(std::get<1>(reports.back()), 3);
    EXPECT_EQ(read_file("d/图片/a.jpg"), "aa");
    EXPECT_EQ(read_file("d/文档/b.txt"), "bbb");
    EXPECT_TRUE(exists("d/其他文件/c"));
    EXPECT_FALSE(exists("d/a.jpg"));
    for (const DetailEntry& detail : result.details) {
        EXPECT_EQ(detail.status, "success");
    }
    ASSERT_EQ(result.details.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(result.details[i].file, files[i].name);
        EXPECT_EQ(result.details[i].message, "已移动到 " + files[i].target_folder);
    }

    // A second deep scan finds the files in "其他文件" already in place; the others are passed
    // over.
    const QList<FileItem> again = classifier.list(path("d"), true);
    ASSERT_EQ(again.size(), 1);
    int calls = 0;
    const ClassificationResult second =
        classifier.run(again, {path("d")}, copying(), [&](int, int, const QString&) { ++calls; });
    EXPECT_EQ(second.skipped_count, 1);
    EXPECT_EQ(second.details[0].status, "skipped");
    EXPECT_EQ(second.details[0].message, "文件已在目标位置");
    EXPECT_EQ(calls, 0);
}

TEST_F(ClassifyTest, ClashesTakeTheNextFreeName) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {
        {"photo.JPG", "photo_1.JPG", "photo_2.JPG"},
        {"archive.tar.gz", "archive.tar_1.gz", "archive.tar_2.gz"},
        {"README", "README_1", "README_2"},
        {".bashrc", ".bashrc_1", ".bashrc_2"},
#ifndef _WIN32
        {"notes.", "notes._1", "notes._2"},  // Windows drops a trailing dot from every name
#endif
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        write_file("out/其他文件/" + name, "old");
        const QString first = write_file("src1/" + name, "one");
        const QString second = write_file("src2/" + name, "two");
        TestEngine classifier;
        const auto result =
            classifier.run({item_for(first), item_for(second)}, {path("out")}, copying());
        EXPECT_EQ(result.success_count, 2) << c.name;
        EXPECT_EQ(read_file("out/其他文件/" + name), "old");
        EXPECT_EQ(read_file("out/其他文件/" + QString::fromUtf8(c.first)), "one") << c.name;
        EXPECT_EQ(read_file("out/其他文件/" + QString::fromUtf8(c.second)), "two") << c.name;
        ASSERT_EQ(result.details.size(), 2);
        EXPECT_EQ(result.details[0].placed_name, QString::fromUtf8(c.first)) << c.name;
        EXPECT_EQ(result.details[1].path, second);
    }
}

// A second copy of the same bytes is skipped (its twin stands at its destination under its own
// name); a file of other bytes under that name gets the next free one.
TEST_F(ClassifyTest, SecondRunAfterMoveFailsAndAfterCopySkipsTwinsOrRenames) {
    write_file("d/a.mp3", "a");
    write_file("d/b.mp3", "b");
    TestEngine classifier;
    const auto files = classifier.list(path("d"));
    classifier.run(files, {path("t")}, RunOptions{SortMode::move});
    const auto again = classifier.run(files, {path("t")}, RunOptions{SortMode::move});
    EXPECT_EQ(again.fail_count, 2);
    EXPECT_FALSE(again.details[0].message.isEmpty());
    EXPECT_EQ(read_file("t/音乐/a.mp3"), "a");
    EXPECT_FALSE(exists("t/音乐/a_1.mp3"));

    write_file("e/x.mp3", "x");
    const auto copies = classifier.list(path("e"));
    classifier.run(copies, {path("t")}, copying());
    const auto twice = classifier.run(copies, {path("t")}, copying());
    EXPECT_EQ(twice.skipped_count, 1);
    EXPECT_EQ(twice.details[0].message, "目标位置已有相同文件，已跳过");
    EXPECT_FALSE(exists("t/音乐/x_1.mp3"));
    write_file("e/x.mp3", "changed x");
    const auto changed = classifier.run(copies, {path("t")}, copying());
    EXPECT_EQ(changed.success_count, 1);
    EXPECT_EQ(changed.details[0].message, "已复制到 音乐");
    EXPECT_EQ(read_file("t/音乐/x_1.mp3"), "changed x");
    EXPECT_EQ(read_file("t/音乐/x.mp3"), "x");
}

TEST_F(ClassifyTest, CopyKeepsTimesAndPermissionBits) {
    SKIP_ON_WINDOWS(NO_UNIX_PERMISSIONS);
    const QString source = write_file("d/tool.sh", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(source).constData(), 0751);
    set_mtime(source, 1000000000);
    TestEngine classifier;
    const auto result = classifier.run({item_for(source, "代码文件")}, {path("t")}, copying());
    ASSERT_EQ(result.success_count, 1);
    struct stat copied {};
    ASSERT_EQ(::stat(QFile::encodeName(path("t/代码文件/tool.sh")).constData(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0751u);
    EXPECT_EQ(copied.st_mtime, 1000000000);
    EXPECT_EQ(copied.st_atime, 1000000000 - 100);
    EXPECT_TRUE(exists("d/tool.sh"));
}

TEST_F(ClassifyTest, MoveAcrossFileSystemsKeepsTimesAndPermissionBits) {
    SKIP_ON_WINDOWS(NO_SECOND_FS);
    QTemporaryDir other(QStringLiteral("/dev/shm/ordvale-test-XXXXXX"));
    if (!other.isValid()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const QString source = other.path() + "/movie.mkv";
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, 'm'));
    }
    ::chmod(QFile::encodeName(source).constData(), 0640);
    set_mtime(source, 1200000000);
    TestEngine classifier;
    const auto result =
        classifier.run({item_for(source, "视频")}, {path("t")}, RunOptions{SortMode::move});
    ASSERT_EQ(result.success_count, 1) << result.details[0].message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(read_file("t/视频/movie.mkv"), QByteArray(300000, 'm'));
    struct stat moved {};
    ASSERT_EQ(::stat(QFile::encodeName(path("t/视频/movie.mkv")).constData(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 07777, 0640u);
    EXPECT_EQ(moved.st_mtime, 1200000000);
}

TEST_F(ClassifyTest, FailedCrossFileSystemMoveLeavesSourceAndNoPartialTarget) {
    SKIP_ON_WINDOWS(NO_SECOND_FS);
    QTemporaryDir other(QStringLiteral("/dev/shm/ordvale-test-XXXXXX"));
    if (!other.isValid()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // A folder where the file should be: it cannot be copied, so nothing may be removed.
    const QString source = other.path() + "/dir.zip";
    QDir().mkpath(source);
    TestEngine classifier;
    const auto result =
        classifier.run({item_for(source, "压缩包")}, {path("t")}, RunOptions{SortMode::move});
    EXPECT_EQ(result.fail_count, 1);
    EXPECT_TRUE(QFileInfo(source).isDir());
    EXPECT_FALSE(exists("t/压缩包/dir.zip"));
}

// A target folder that goes away during a run (a disk unmounted under its mount point) is never
// made again: the run stops with the reason, whether the next file's category folder was made
// already or not.
TEST_F(ClassifyTest, TargetFolderThatGoesAwayStopsTheRun) {
    for (const QString second : {"b.txt", "b.jpg"}) {
        const QString a = write_file("d/a.txt");
        const QString b = write_file("d/" + second);
        const QString c = write_file("d/c.txt");
        TestEngine classifier;
        const QList<FileItem> files = classifier.list(path("d"));
        ASSERT_EQ(files.size(), 3);
        const ClassificationResult result = classifier.run(
            files, {path("t")}, RunOptions{SortMode::move}, [&](int current, int, const QString&) {
                if (current == 1) {
                    ASSERT_TRUE(QDir().rename(path("t"), path("unmounted")));
                }
            });
        EXPECT_TRUE(result.stopped) << second.toStdString();
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->code, FailureCode::run_stopped);
        EXPECT_EQ(result.failure->text,
                  "整理已停止：目标文件夹已不存在：" + QDir::toNativeSeparators(path("t")));
        EXPECT_EQ(result.success_count, 1);
        EXPECT_EQ(result.fail_count, 1);
        EXPECT_FALSE(exists("t")) << "never made again";
        EXPECT_EQ(QDir(path("d")).entryList(QDir::Files).size(), 2);
        QDir(path("unmounted")).removeRecursively();
        QDir(path("d")).removeRecursively();
    }
}

#ifndef _WIN32
// A category folder that is a link is followed only when it belongs to the user running the
// program or to root: another user's link in a shared folder would lead the files wherever
// that user wants.
TEST_F(ClassifyTest, CategoryFolderThatIsAnotherUsersLinkIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link another owner needs root";
    }
    for (const uid_t owner : {uid_t{65534}, uid_t{0}}) {
        QDir(path("d")).removeRecursively();
        QDir(path("elsewhere")).removeRecursively();
        const QString a = write_file("d/a.txt");
        const QString b = write_file("d/b.txt");
        mkdir("elsewhere");
        ASSERT_TRUE(QFile::link(path("elsewhere"), path("d/文档")));
        ASSERT_EQ(::lchown(QFile::encodeName(path("d/文档")).constData(), owner, owner), 0);
        TestEngine classifier;
        const ClassificationResult result =
            classifier.run(classifier.list(path("d")), {path("d")}, RunOptions{SortMode::move});
        if (owner == 0) {
            EXPECT_EQ(result.success_count, 2);
            EXPECT_TRUE(exists("elsewhere/a.txt"));
            continue;
        }
        ASSERT_EQ(result.fail_count, 2);
        EXPECT_EQ(result.details[0].message, "目标中的文件夹是其他用户的链接，已跳过");
        EXPECT_TRUE(exists("d/a.txt") && exists("d/b.txt"));
        EXPECT_TRUE(QDir(path("elsewhere")).isEmpty());
    }
}
#endif

TEST_F(ClassifyTest, PlainFileInPlaceOfCategoryFolderFailsEachRecord) {
    write_file("t/图片", "I am a file");
    const QString a = write_file("d/a.png");
    const QString b = write_file("d/b.png");
    const QString c = write_file("d/c.txt");
    TestEngine classifier;
    const auto result =
        classifier.run({item_for(a, "图片"), item_for(b, "图片"), item_for(c, "文档")}, {path("t")},
                       RunOptions{SortMode::move});
    EXPECT_EQ(result.fail_count, 2);
    EXPECT_EQ(result.success_count, 1);
    EXPECT_FALSE(result.details[0].message.isEmpty());
    EXPECT_EQ(read_file("t/图片"), "I am a file");
    EXPECT_TRUE(exists("d/a.png"));
}

TEST_F(ClassifyTest, TargetFolderOutsideTheTargetIsRefused) {
    const QString source = write_file("d/a.txt", "a");
    TestEngine classifier;
    const QString folders[] = {"../escape", "x/../../escape", path("abs"), "..\\up"};
    for (const QString& folder : folders) {
        const auto result = classifier.run({item_for(source, folder)}, {path("t")}, copying());
        EXPECT_EQ(result.fail_count, 1) << folder.toStdString();
        EXPECT_FALSE(result.details[0].message.isEmpty());
    }
    EXPECT_FALSE(exists("escape"));
    EXPECT_FALSE(exists("abs"));
    EXPECT_FALSE(exists("t"));
}

TEST_F(ClassifyTest, NeverReplacesWhatStandsAtTheChosenName) {
    SKIP_ON_WINDOWS(NO_SYMLINKS);
    const QString source = write_file("d/a.txt", "new");
    write_file("t/文档/a.txt", "old");
    // A dangling link counts as taken as well: the link must survive.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("t/文档/a_1.txt")));
    TestEngine classifier;
    const auto result =
        classifier.run({item_for(source, "文档")}, {path("t")}, RunOptions{SortMode::move});
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(read_file("t/文档/a.txt"), "old");
    EXPECT_TRUE(QFileInfo(path("t/文档/a_1.txt")).isSymLink());
    EXPECT_EQ(read_file("t/文档/a_2.txt"), "new");
}

TEST_F(ClassifyTest, EmptyListAndDuplicatesInOneRun) {
    TestEngine classifier;
    int calls = 0;
    const auto empty = classifier.run({}, {path("t")}, RunOptions{SortMode::move},
                                      [&](int, int, const QString&) { ++calls; });
    EXPECT_EQ(empty.success_count + empty.fail_count + empty.skipped_count, 0);
    EXPECT_EQ(empty.total_size, 0);
    EXPECT_TRUE(empty.details.isEmpty());
    EXPECT_EQ(calls, 0);

    const QString one = write_file("d1/same.md", "1");
    const QString two = write_file("d2/same.md", "2");
    const auto result = classifier.run({item_for(one, "文档"), item_for(two, "文档")}, {path("t")},
                                       RunOptions{SortMode::move});
    EXPECT_EQ(result.success_count, 2);
    EXPECT_EQ(read_file("t/文档/same.md"), "1");
    EXPECT_EQ(read_file("t/文档/same_1.md"), "2");
}

// A large copy tells its bytes as it goes, and a stop during it abandons the copy wherever it is:
// the target folder is as it was before, the source untouched, the file neither counted nor listed.
// (A move to another file system copies the same way; a rename is never interrupted.)
TEST_F(ClassifyTest, LargeCopyTellsItsBytesAndAStopAnywhereInItLeavesNothing) {
    if (running_under_wine()) {
        GTEST_SKIP() << NO_COPY_PROGRESS_UNDER_WINE;
    }
    constexpr qint64 size = (70 << 20) + 12345;  // a few pieces and an odd end
    const QString source = write_file("d/大文件.bin", QByteArray(size, 'z'));
    write_file("d/small.txt", "s");
    write_file("t/kept.txt", "k");
    const QStringList before = QDir(path("t")).entryList(QDir::AllEntries | QDir::Hidden);
    {
        TestEngine classifier;
        std::vector<qint64> reports;
        const ClassificationResult whole =
            classifier.run({item_for(source)}, {path("whole")}, copying(), {},
                           [&](const QString& name, qint64 copied, qint64 of) {
                               EXPECT_EQ(name, "大文件.bin");
                               EXPECT_EQ(of, size);
                               reports.push_back(copied);
                           });
        ASSERT_EQ(whole.success_count, 1);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), size) << "the bytes add up to the file's size";
        QDir(path("whole")).removeRecursively();

        for (size_t stop_at = 1; stop_at <= reports.size(); ++stop_at) {
            size_t seen = 0;
            TestEngine stopping;
            const ClassificationResult result =
                stopping.run({item_for(source), item_for(path("d/small.txt"))}, {path("t")},
                             copying(), {}, [&](const QString&, qint64, qint64) {
                                 if (++seen == stop_at) {
                                     stopping.stop.request_stop();
                                 }
                             });
            EXPECT_TRUE(result.stopped) << stop_at;
            EXPECT_EQ(result.success_count + result.fail_count + result.skipped_count, 0);
            EXPECT_TRUE(result.details.isEmpty());
            EXPECT_EQ(QDir(path("t")).entryList(QDir::AllEntries | QDir::Hidden), before)
                << "stopped at report " << stop_at;
            EXPECT_EQ(QFileInfo(source).size(), size);
        }
    }
}

TEST(FormatSize, EveryRowOfTheTable) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 B"},
        {512, "512.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1152, "1.12 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1000000000, "953.67 MB"},
        {1024.0 * 1024 * 1024 * 1024, "1.00 TB"},
        {1024.0 * 1024 * 1024 * 1024 * 1024, "1.00 PB"},
        {2.0 * 1024 * 1024 * 1024 * 1024 * 1024 * 1024, "2048.00 PB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_text(c.bytes), QString::fromLatin1(c.text));
    }
}

}  // namespace
