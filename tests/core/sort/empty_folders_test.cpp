#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <map>

#include "support/fs_hooks.h"
#endif

#include "core/fs/file_ops.h"
#include "core/platform/native_path.h"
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

// Thumbs.db and .DS_Store are caches the system writes into a folder by itself: a folder the run
// made that holds nothing else is removed by the undo's cleaning, its cache with it. Shortcuts
// stay where they are (a desktop keeps its icons).
TEST_F(EmptyFoldersTest, ShortcutsStayAndTheUndoCleansFoldersHoldingOnlyTheSystemsCaches) {
    write_file("d/a.jpg", "a");
    write_file("d/b.txt", "b");
    write_file("d/kept/c.txt", "c");
    for (const char* shortcut : {"d/微信.lnk", "d/主页.url", "d/编辑器.desktop", "d/kept/x.LNK"}) {
        write_file(shortcut, "shortcut");
    }
    TestEngine engine;
    const SortResult run = engine.run(engine.scan(path("d"), ScanOptions{true}), {path("d")});
    ASSERT_EQ(run.fail_count, 0);
    int shortcuts = 0;
    for (const DetailEntry& detail : run.details) {
        if (detail.message == "快捷方式，已跳过") {
            ++shortcuts;
            EXPECT_EQ(detail.status, "skipped") << detail.file.toStdString();
        }
    }
    EXPECT_EQ(shortcuts, 4);
    for (const char* shortcut : {"d/微信.lnk", "d/主页.url", "d/编辑器.desktop", "d/kept/x.LNK"}) {
        EXPECT_TRUE(exists(shortcut)) << shortcut;
    }

    // Explorer and Finder write their caches into folders the run made: the undo still takes
    // those folders away.
    write_file("d/图片/Thumbs.db", "thumbnails of the sorted photos");
    write_file("d/文档/.DS_Store", "finder");
    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_FALSE(exists("d/图片"));
    EXPECT_FALSE(exists("d/文档"));
    EXPECT_EQ(read_file("d/a.jpg"), "a");
    EXPECT_EQ(read_file("d/kept/c.txt"), "c");
}

// A folder that holds nothing but the system's caches once the move took its files counts as
// emptied: the plan names it, the run removes it with its cache, and the undo makes it again and
// puts the files back (the cache is the system's to write again). A cache among other files
// keeps nothing from staying.
TEST_F(EmptyFoldersTest, AFolderLeftWithOnlyTheSystemsCachesIsRemovedWithThem) {
    write_file("d/相册/a.jpg", "a");
    write_file("d/相册/Thumbs.db", "thumbnails");
    write_file("d/相册/旧/b.jpg", "b");
    write_file("d/相册/旧/.DS_Store", "finder");
    write_file("d/留下/c.jpg", "c");
    write_file("d/留下/Thumbs.db", "thumbnails");
    write_file("d/留下/desktop.ini", "kept");  // left where it is on every system
    TestEngine engine;
    const QList<FileItem> files = engine.scan(path("d"), ScanOptions{true});
    const SortResult plan = engine.plan(files, {path("d")}, removing());
    const SortResult run = engine.run(files, {path("d")}, removing());
    ASSERT_EQ(run.fail_count, 0);
    const QStringList expected = {QDir::toNativeSeparators(path("d/相册/旧")),
                                  QDir::toNativeSeparators(path("d/相册"))};
    EXPECT_EQ(plan.removed_folders, expected);
    EXPECT_EQ(run.removed_folders, expected);
    EXPECT_FALSE(exists("d/相册"));
    EXPECT_TRUE(exists("d/留下/Thumbs.db")) << "a folder holding anything else stays, cache too";

    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_EQ(read_file("d/相册/a.jpg"), "a");
    EXPECT_EQ(read_file("d/相册/旧/b.jpg"), "b");
    EXPECT_EQ(read_file("d/留下/c.jpg"), "c");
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

// The folder every file of a run came from, and the one above it, removed by the user after the
// run: the undo makes them again and puts the files back.
TEST_F(EmptyFoldersTest, AnUndoMakesAgainTheFoldersItsFilesCameFrom) {
    write_file("d/上/下/a.txt", "a");
    write_file("d/上/下/b.txt", "b");
    TestEngine engine;
    ASSERT_EQ(
        engine.run(engine.scan(path("d/上/下"), ScanOptions{true}), {path("t")}, {}).success_count,
        2);
    ASSERT_TRUE(QDir(path("d/上")).removeRecursively());
    const ClassificationResult undone = engine.history.undo_latest({}, {});
    EXPECT_EQ(undone.success_count, 2);
    EXPECT_EQ(read_file("d/上/下/a.txt"), "a");
    EXPECT_EQ(read_file("d/上/下/b.txt"), "b");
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

// Folders made again by an undo have the mode, the owner (run as root: another user's) and the
// time they had, from the start: a private folder is never open to others while its files come
// back. A journal of an earlier version, which noted a removed folder's time alone, still brings
// it back with its time.
TEST_F(EmptyFoldersTest, FoldersMadeAgainHaveTheirModeOwnerAndTime) {
    struct Folder {
        QString name;
        mode_t mode;
    };
    const std::vector<Folder> folders = {{"d/私人", 0700}, {"d/组", 0750}, {"d/组/内", 0700}};
    const auto status_of = [this](const QString& relative) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path(relative)).constData(), &status), 0);
        return status;
    };
    const bool root = ::geteuid() == 0;
    for (const bool earlier_journal : {false, true}) {
        SCOPED_TRACE(earlier_journal ? "journal of an earlier version" : "this version's journal");
        write_file("d/私人/a.txt", "a");
        write_file("d/组/内/b.txt", "b");
        write_file("d/top.txt", "top");
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            const QByteArray native = QFile::encodeName(path(it->name));
            ASSERT_EQ(::chmod(native.constData(), it->mode), 0);
            if (root) {
                ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
            }
            set_time(it->name, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
        }
        std::map<QString, struct stat> before;
        for (const Folder& folder : folders) {
            before[folder.name] = status_of(folder.name);
        }
        TestEngine engine;
        ASSERT_EQ(engine.run(engine.scan(path("d"), ScanOptions{true}), {path("d")}, removing())
                      .removed_folders.size(),
                  3);
        if (earlier_journal) {
            const QString journal = engine.history.latest_run()->journal;
            QFile file(journal);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray lines;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("[\"r\"")) {  // the path and the time, nothing after them
                    nlohmann::json removed = nlohmann::json::parse(line.toStdString());
                    removed.erase(removed.begin() + 3, removed.end());
                    lines += QByteArray::fromStdString(removed.dump()) + '\n';
                } else if (!line.isEmpty() && !line.startsWith('\0')) {
                    lines += line + '\n';
                }
            }
            file.close();
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(lines);
        }
        // As each file comes back, its folder is already as private as it was.
        fs_hooks::on_place = [&](const std::string&, const std::string& to) {
            const QString folder = QFile::decodeName(to.c_str()).section('/', 0, -2);
            for (const Folder& made : folders) {
                if (!earlier_journal && folder == path(made.name)) {
                    EXPECT_EQ(status_of(made.name).st_mode & 07777, made.mode) << to;
                }
            }
            return 0;
        };
        ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
        fs_hooks::reset();
        EXPECT_EQ(read_file("d/私人/a.txt"), "a");
        EXPECT_EQ(read_file("d/组/内/b.txt"), "b");
        for (const Folder& folder : folders) {
            SCOPED_TRACE(folder.name.toStdString());
            const struct stat now = status_of(folder.name);
            const struct stat& was = before[folder.name];
            EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
            EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
            if (!earlier_journal) {
                EXPECT_EQ(now.st_mode & 07777, folder.mode);
                EXPECT_EQ(now.st_uid, was.st_uid);
                EXPECT_EQ(now.st_gid, was.st_gid);
            }
        }
        QDir(path("d")).removeRecursively();
    }
}
#endif

}  // namespace
