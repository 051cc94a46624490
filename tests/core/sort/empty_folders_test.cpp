#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/platform/native_path.h"
#include "core/sort/file_ops.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

class EmptyFoldersTest : public TempDirTest {
  protected:
    qint64 time_of(const QString& relative) const {
        return folder_time(to_native(path(relative))).value_or(-1);
    }
    void set_time(const QString& relative, const QDateTime& when) const {
        ASSERT_TRUE(set_folder_time(to_native(path(relative)), when.toMSecsSinceEpoch() * 1000000));
    }

    RunOptions removing() const {
        RunOptions options;
        options.remove_empty_folders = true;
        options.scanned_folder = path("d");
        return options;
    }
};

// A move removes the folders it leaves empty, deepest first, and no other: not the scanned
// folder, not one that was empty before, not one that still holds anything (a hidden file
// included); a plan names the same folders. The undo makes them again, puts their files back and
// gives them their times back.
TEST_F(EmptyFoldersTest, AMoveRemovesWhatItEmptiedAndTheUndoBringsItBack) {
    write_file("d/下载/2023/报告.docx", "report");
    write_file("d/下载/照片.jpg", "photo");
    write_file("d/旅行/a.jpg", "a");
    write_file("d/旅行/.hidden", "kept");
    write_file("d/top.txt", "top");
    mkdir("d/空的");
    set_time("d/下载/2023", QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)));
    set_time("d/下载", QDateTime(QDate(2022, 6, 7), QTime(8, 9, 10)));
    const qint64 deep_time = time_of("d/下载/2023");
    const qint64 outer_time = time_of("d/下载");
    const QHash<QString, QByteArray> before = snapshot("d");
    TestEngine engine;
    const QList<FileItem> files = engine.scan(path("d"), ScanOptions{true});
    const SortResult plan = engine.plan(files, {path("d")}, removing());
    const SortResult run = engine.run(files, {path("d")}, removing());
    ASSERT_EQ(run.fail_count, 0);
    const QStringList expected = {QDir::toNativeSeparators(path("d/下载/2023")),
                                  QDir::toNativeSeparators(path("d/下载"))};
    EXPECT_EQ(plan.removed_folders, expected);
    EXPECT_EQ(run.removed_folders, expected);
    EXPECT_FALSE(exists("d/下载"));
    EXPECT_TRUE(exists("d/旅行/.hidden")) << "a folder holding anything stays";
    EXPECT_TRUE(exists("d/空的")) << "empty before the run";
    EXPECT_TRUE(exists("d"));
    for (const std::optional<RunSummary>& kept :
         {engine.history.latest_run(), History(history_folder()).latest_run()}) {
        ASSERT_TRUE(kept);
        EXPECT_TRUE(run_line(*kept).endsWith(" · 删除了 2 个空文件夹"))
            << run_line(*kept).toStdString();
    }

    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_EQ(snapshot("d"), before);
    EXPECT_EQ(time_of("d/下载/2023"), deep_time);
    EXPECT_EQ(time_of("d/下载"), outer_time);
}

// A folder another program puts a file into during the run is not removed: rmdir refuses it.
TEST_F(EmptyFoldersTest, AFolderThatGetsAFileDuringTheRunStays) {
    write_file("d/a/x.txt", "x");
    write_file("d/b/y.txt", "y");
    TestEngine engine;
    const QList<FileItem> files = engine.scan(path("d"), ScanOptions{true});
    const SortResult run =
        engine.run(files, {path("d")}, removing(), [&](int current, int, const QString&) {
            if (current == files.size()) {
                write_file("d/a/new.txt", "arrived");
            }
        });
    EXPECT_TRUE(exists("d/a/new.txt"));
    EXPECT_FALSE(exists("d/b"));
    EXPECT_EQ(run.removed_folders, QStringList({QDir::toNativeSeparators(path("d/b"))}));
    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_EQ(read_file("d/a/x.txt"), "x");
    EXPECT_EQ(read_file("d/b/y.txt"), "y");
}

#ifndef _WIN32
// A link to a folder is never followed nor removed; a copy run removes nothing.
TEST_F(EmptyFoldersTest, LinksAndCopiesRemoveNothing) {
    write_file("elsewhere/z.txt", "z");
    write_file("d/c/w.txt", "w");
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("d/link")));
    TestEngine engine;
    RunOptions copy = removing();
    copy.mode = SortMode::copy;
    EXPECT_TRUE(engine.run(engine.scan(path("d"), ScanOptions{true}), {path("d")}, copy)
                    .removed_folders.isEmpty());
    EXPECT_TRUE(exists("d/c/w.txt"));
    EXPECT_TRUE(QFileInfo(path("d/link")).isSymLink());
    EXPECT_TRUE(exists("elsewhere/z.txt"));
}
#endif

}  // namespace
