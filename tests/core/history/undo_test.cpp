// Undo acts only on what the run provably made, exactly as the run left it.
#include <QDir>
#include <QDirIterator>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <functional>

#include <nlohmann/json.hpp>

#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fs_hooks.h"
#endif

#include "core/fs/file_ops.h"
#include "core/history/history.h"
#include "support/child_process.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

class UndoTest : public TempDirTest {
  protected:
    ~UndoTest() override {
#ifndef _WIN32
        fs_hooks::reset();
#endif
    }

    ClassificationResult sort(const QString& folder, const char* mode,
                              const QString& target = QString()) {
        TestEngine classifier;
        return classifier.run(classifier.list(path(folder)),
                              {target.isEmpty() ? path(folder) : target}, mode_named(mode));
    }

    static ClassificationResult undo() {
        TestEngine fresh;  // as after a restart, or in another process
        return fresh.history.undo_latest({}, {});
    }

    static QHash<QString, QString> reasons(const ClassificationResult& result) {
        QHash<QString, QString> by_file;
        for (const DetailEntry& detail : result.details) {
            by_file.insert(detail.file, detail.status + ":" + detail.message);
        }
        return by_file;
    }

    QString journal() const {
        const QStringList names = QDir(history_folder()).entryList({"run-*.jsonl"}, QDir::Files);
        return names.isEmpty() ? QString() : history_folder() + "/" + names.last();
    }
};

// Gives path the modification time reference has, to the last digit.
void copy_mtime(const QString& reference, const QString& path) {
#ifdef _WIN32
    auto open = [](const QString& file, DWORD access) {
        return ::CreateFileW(reinterpret_cast<const wchar_t*>(file.utf16()), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    HANDLE from = open(reference, FILE_READ_ATTRIBUTES);
    HANDLE to = open(path, FILE_WRITE_ATTRIBUTES);
    FILETIME written;
    ASSERT_TRUE(::GetFileTime(from, nullptr, nullptr, &written));
    ASSERT_TRUE(::SetFileTime(to, nullptr, nullptr, &written));
    ::CloseHandle(from);
    ::CloseHandle(to);
#else
    struct stat status {};
    ASSERT_EQ(::stat(reference.toStdString().c_str(), &status), 0);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toStdString().c_str(), times, 0), 0);
#endif
}

void hard_link(const QString& existing, const QString& name) {
#ifdef _WIN32
    ASSERT_TRUE(::CreateHardLinkW(reinterpret_cast<const wchar_t*>(name.utf16()),
                                  reinterpret_cast<const wchar_t*>(existing.utf16()), nullptr));
#else
    ASSERT_EQ(::link(QFile::encodeName(existing).constData(), QFile::encodeName(name).constData()),
              0);
#endif
}

// A copy is deleted only when both it and its source are as the run left them; otherwise it is
// kept, with the reason. Same size and time are not enough: what user tools cannot set back is
// compared too.
TEST_F(UndoTest, CopyIsDeletedOnlyWhenItAndItsSourceAreAsTheRunLeftThem) {
    const QString source = "w/a.txt";
    const QString copy = "w/文档/a.txt";
    const struct {
        const char* change;
        bool posix_only;
        std::function<void()> apply;
        const char* reason;  // empty: the copy goes
    } cases[] = {
        {"nothing", false, [] {}, ""},
        {"source edited", false, [&] { write_file(source, "AAAA"); }, "源文件已修改，保留副本"},
        {"source replaced by another file of the same size and time", false,
         [&] {
             QFile::remove(path(source));
             write_file(source, "bbbb");
             copy_mtime(path(copy), path(source));
         },
         "源文件已修改，保留副本"},
        {"source replaced by a link", true,
         [&] {
             write_file("w/other.txt", "cccc");
             copy_mtime(path(copy), path("w/other.txt"));
             QFile::remove(path(source));
             QFile::link(path("w/other.txt"), path(source));
         },
         "源文件已被替换为链接，保留副本"},
        // A de-duplicating tool made the source a link to the copy: reading through it would
        // compare the copy with itself, and the last copy would go.
        {"source replaced by a link to the copy", true,
         [&] {
             QFile::remove(path(source));
             QFile::link(path(copy), path(source));
         },
         "源文件已被替换为链接，保留副本"},
        {"source replaced by a hard link to the copy", false,
         [&] {
             QFile::remove(path(source));
             hard_link(path(copy), path(source));
         },
         "源文件已被替换为链接，保留副本"},
        {"source replaced by a folder", false,
         [&] {
             QFile::remove(path(source));
             mkdir(source);
         },
         "源文件已修改，保留副本"},
        {"source moved away and back (its change time moved, its bytes did not)", false,
         [&] {
             ASSERT_TRUE(QFile::rename(path(source), path("w/away.txt")));
             ASSERT_TRUE(QFile::rename(path("w/away.txt"), path(source)));
         },
         ""},
        {"source gone", false, [&] { QFile::remove(path(source)); }, "源文件已不存在，保留副本"},
        {"copy edited", false, [&] { write_file(copy, "dddd"); }, "文件在整理后已被修改，未撤销"},
        {"copy edited, its time put back", false,
         [&] {
             write_file("w/time", "");
             copy_mtime(path(copy), path("w/time"));
             write_file(copy, "eeee");
             copy_mtime(path("w/time"), path(copy));
             QFile::remove(path("w/time"));
         },
         "文件在整理后已被修改，未撤销"},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        if (c.posix_only) {
            continue;  // links made by QFile::link are .lnk shortcuts there
        }
#endif
        QDir(path("w")).removeRecursively();
        write_file(source, "aaaa");
        ASSERT_EQ(sort("w", "copy").success_count, 1);
        c.apply();
        const QByteArray kept = read_file(copy);
        const ClassificationResult result = undo();
        const QString reason = c.reason;
        if (reason.isEmpty()) {
            EXPECT_EQ(result.success_count, 1) << c.change;
            EXPECT_FALSE(exists(copy)) << c.change;
        } else {
            EXPECT_EQ(reasons(result).value("a.txt"), "skipped:" + reason) << c.change;
            EXPECT_EQ(read_file(copy), kept) << c.change;
        }
        // A copy kept stays in the history: a later undo looks at it again.
        EXPECT_EQ(TestEngine().history.latest_run().has_value(), !reason.isEmpty()) << c.change;
        QDir(history_folder()).removeRecursively();
    }
}

// A file the run skipped (a hard link of the source already in the category folder) is never
// moved or deleted, whatever happens to the source afterwards.
TEST_F(UndoTest, SkippedFilesAreNeverTouched) {
#ifdef _WIN32
    GTEST_SKIP() << "hard links are made with link(), a POSIX call, here";
#else
    for (const char* mode : {"move", "copy"}) {
        QDir(path("w")).removeRecursively();
        write_file("w/a.txt", "twins");
        write_file("w/b.txt", "moved");
        mkdir("w/文档");
        ASSERT_EQ(::link(path("w/a.txt").toStdString().c_str(),
                         path("w/文档/a.txt").toStdString().c_str()),
                  0);
        const ClassificationResult run = sort("w", mode);
        ASSERT_EQ(reasons(run).value("a.txt"), "skipped:文件已在目标位置");
        QFile::remove(path("w/a.txt"));  // the user keeps only the one in 文档
        const ClassificationResult result = undo();
        EXPECT_EQ(result.details.size(), 1) << mode << ": only b.txt is undone";
        EXPECT_EQ(read_file("w/文档/a.txt"), "twins") << mode;
        EXPECT_FALSE(exists("w/a.txt")) << mode;
        EXPECT_EQ(read_file("w/b.txt"), "moved") << mode;
    }
#endif
}

// An entry whose paths lie outside the run's folders (or climb out with "..", also in the byte
// form of a name) is reported and not acted on, even where the file there matches it.
TEST_F(UndoTest, EntriesOutsideTheRunsFoldersAreNotActedOn) {
    using nlohmann::ordered_json;
    const QString victim = write_file("victim.txt", "not the run's");
    write_file("w/src/a.txt", "source");
    mkdir("w/dst");
    const std::optional<FileIdentity> id = file_identity(to_native(victim));
    const std::optional<FileIdentity> source_id = file_identity(to_native(path("w/src/a.txt")));
    ASSERT_TRUE(id && source_id);
    // Paths as the journal holds them: the native form's text.
    auto text = [](const QString& p) { return from_native(to_native(p)).toStdString(); };
    auto identity = [](const FileIdentity& i) {
        return ordered_json::array({i.device, i.inode, i.size, i.mtime_ns, i.ctime_ns});
    };
    const std::string src = text(path("w/src"));
    const std::string dst = text(path("w/dst"));
    const std::string up = QDir::separator() == QLatin1Char('/') ? "/.." : "\\..";
    const std::string climbing = dst + up + up + (up.substr(0, 1) + "victim.txt");
    const ordered_json bytes_path = {
        {"text", "x"}, {"bytes", QByteArray::fromStdString(climbing).toBase64().toStdString()}};
    const struct {
        const char* mode;
        ordered_json source;
        ordered_json target;
    } cases[] = {
        {"move", text(path("w/src/back.txt")), text(victim)},  // target outside
        {"move", text(victim), text(path("w/dst/x.txt"))},     // source outside
        {"move", text(path("w/src/back.txt")), climbing},      // ".." in the target
        {"copy", text(path("w/src/a.txt")), climbing},
        {"copy", text(path("w/src/a.txt")), bytes_path},  // ".." in the bytes
    };
#ifdef _WIN32
    // Windows names have no byte form: the last case would not decode to the same path.
    const size_t count = 4;
#else
    const size_t count = 5;
#endif
    for (size_t i = 0; i < count; ++i) {
        const auto& c = cases[i];
        QDir(history_folder()).removeRecursively();
        QDir().mkpath(history_folder());
        QFile file(history_folder() + "/run-20260101T000000000Z-0000.jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const bool move = std::string(c.mode) == "move";
        const ordered_json lines[] = {{{"kind", "run"},
                                       {"format", 2},
                                       {"started", "2026-01-01T00:00:00.000Z"},
                                       {"mode", c.mode},
                                       {"source_dir", src},
                                       {"target_dir", dst}},
                                      {"a", 0, c.source, c.target},
                                      move ? ordered_json{"p", 0} : ordered_json{"s", 0},
                                      {"p", 0},
                                      {"e", "finished"}};
        for (ordered_json line : lines) {
            if (line.is_array() && line[0] == "a") {
                for (const auto& v : identity(*id))
                    line.push_back(v);
            }
            if (line.is_array() && line[0] == "s") {
                for (const auto& v : identity(*id))
                    line.push_back(v);
                for (const auto& v : identity(*source_id))
                    line.push_back(v);
            }
            if (!move && line.is_array() && line[0] == "p") {
                for (const auto& v : identity(*id))
                    line.push_back(v);
            }
            file.write(QByteArray::fromStdString(line.dump() + "\n"));
        }
        file.close();
        const ClassificationResult result = undo();
        EXPECT_EQ(result.skipped_count, 1) << i;
        EXPECT_EQ(result.details.value(0).message, "记录已损坏，未撤销") << i;
        EXPECT_EQ(read_file("victim.txt"), "not the run's") << i;
        EXPECT_EQ(read_file("w/src/a.txt"), "source") << i;
        EXPECT_FALSE(exists("w/src/back.txt")) << i;
    }
}

// An undo in which files failed keeps them: the run stays in the history, counting what is
// left, until they are put back.
TEST_F(UndoTest, FailedUndoCanBeTriedAgain) {
    write_file("w/sub/a.txt", "a");
    write_file("w/sub/b.jpg", "b");
    write_file("w/c.mp3", "c");
    TestEngine classifier;
    ASSERT_EQ(
        classifier.run(classifier.list(path("w"), true), {path("w")}, RunOptions{SortMode::move})
            .success_count,
        3);
    QDir(path("w/sub")).removeRecursively();
    write_file("w/sub", "a file where the folder was");  // the folder cannot be made again
    const ClassificationResult first = undo();
    EXPECT_EQ(first.fail_count, 2);
    EXPECT_EQ(first.success_count, 1);
    const std::optional<RunSummary> left = TestEngine().history.latest_run();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->file_count, 2);
    QFile::remove(path("w/sub"));
    const ClassificationResult second = undo();
    EXPECT_EQ(second.success_count, 2);
    EXPECT_EQ(second.details.size(), 2);
    EXPECT_EQ(read_file("w/sub/a.txt"), "a");
    EXPECT_EQ(read_file("w/sub/b.jpg"), "b");
    EXPECT_FALSE(TestEngine().history.latest_run().has_value());
}

// A file changed between the scan and the run is undone like any other: what counts is what
// the placement saw.
TEST_F(UndoTest, FileChangedBetweenScanAndRunIsUndone) {
    for (const char* mode : {"move", "copy"}) {
        QDir(path("w")).removeRecursively();
        write_file("w/a.txt", "as scanned");
        TestEngine classifier;
        const QList<FileItem> files = classifier.list(path("w"));
        write_file("w/a.txt", "changed before the run");
        ASSERT_EQ(classifier.run(files, {path("w")}, mode_named(mode)).success_count, 1);
        const ClassificationResult result = undo();
        EXPECT_EQ(result.success_count, 1) << mode;
        EXPECT_EQ(read_file("w/a.txt"), "changed before the run") << mode;
        EXPECT_FALSE(exists("w/文档/a.txt")) << mode;
    }
}

// Folders the run made on the way to a new target folder go when empty; the next undo removes
// what an undo killed in the middle of a copy back left under its hidden name.
TEST_F(UndoTest, FoldersOnTheWayAndUndoLeftoversAreRemoved) {
    write_file("w/a.txt", "a");
    ASSERT_EQ(sort("w", "move", path("new/deeper/target")).success_count, 1);
    ASSERT_TRUE(exists("new/deeper/target/文档/a.txt"));
    QFile journal_file(journal());
    ASSERT_TRUE(journal_file.open(QIODevice::Append));
    journal_file.write("{\"kind\":\"undo\",\"temporary_prefix\":\".ordvale-777-\",\"pid\":777}\n");
    journal_file.close();
    write_file("w/.ordvale-777-3.tmp", "half a copy back");
    write_file("w/.ordvale-778-3.tmp", "another process's");
    EXPECT_EQ(undo().success_count, 1);
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_FALSE(exists("new"));
    EXPECT_FALSE(exists("w/.ordvale-777-3.tmp"));
    EXPECT_TRUE(exists("w/.ordvale-778-3.tmp"));
}

#ifndef _WIN32

// A link moved by a run goes back as a link, whether or not it still resolves; to another file
// system it moves as a link too.
TEST_F(UndoTest, LinksArePutBack) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    for (const QString& target : {path("w"), other.path()}) {
        QDir(path("w")).removeRecursively();
        write_file("w/real.txt", "real");
        write_file("outside.txt", "outside");
        ASSERT_TRUE(QFile::link(path("w/real.txt"), path("w/link.txt")));  // dangles after it
        ASSERT_TRUE(QFile::link(path("outside.txt"), path("w/outside-link.txt")));
        const QHash<QString, QByteArray> before = snapshot();
        ASSERT_EQ(sort("w", "move", target).success_count, 3);
        EXPECT_TRUE(QFileInfo(target + "/文档/outside-link.txt").isSymLink());
        QFile::remove(path("outside.txt"));
        const ClassificationResult result = undo();
        EXPECT_EQ(result.success_count, 3);
        EXPECT_EQ(snapshot(), before);
    }
}

// Kills this process's copy run when it names a copy: at a name taken before the run, the
// journal's attempt must not make undo delete what stood there.
void copy_killed_or_failed_at_naming(const QString& folder, const QString& history, bool kill) {
    fs_hooks::on_place = [kill](const std::string&, const std::string&) {
        if (kill) {
            fs_hooks::die();
        }
        return EIO;
    };
    TestEngine classifier(history);
    classifier.run(classifier.list(folder), {folder}, copying());
    fs_hooks::reset();
}

TEST_F(UndoTest, AttemptWithoutOutcomeNeverTouchesAFileThatStoodThere) {
    for (const bool kill : {true, false}) {
        QDir(path("w")).removeRecursively();
        write_file("w/a.txt", "mine");
        // The user's own copy (or an earlier run's): same size and time as the source.
        write_file("w/文档/a.txt", "mine");
        copy_mtime(path("w/a.txt"), path("w/文档/a.txt"));
        const QHash<QString, QByteArray> before = snapshot();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            copy_killed_or_failed_at_naming(path("w"), history_folder(), kill);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(WIFSIGNALED(status), kill);
        const ClassificationResult result = undo();
        EXPECT_EQ(result.success_count + result.fail_count + result.skipped_count, 0)
            << (kill ? "killed" : "failed");
        EXPECT_EQ(snapshot(), before) << (kill ? "killed" : "failed");
    }
}

// Runs into file systems that store times coarser than the source's (FAT: 2 s, ext3 with small
// inodes: 1 s) are undone: what counts is the time the target stored.
TEST_F(UndoTest, CoarseTimesOfTheTargetFileSystem) {
    for (const long long granularity : {2000000000LL, 1000000000LL}) {
        for (const char* mode : {"copy", "move"}) {
            QDir(path("w")).removeRecursively();
            write_file("w/a.txt", "a");
            write_file("w/b.jpg", "b");
            const QHash<QString, QByteArray> before = snapshot();
            QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
            // A move to another file system copies; a copy anywhere sets the stored times.
            const QString target = std::string(mode) == "move" ? other.path() : path("w");
            fs_hooks::on_set_metadata = [granularity](int, struct timespec* times) {
                if (times != nullptr) {
                    fs_hooks::round_times(times, granularity);
                }
                return 0;
            };
            ASSERT_EQ(sort("w", mode, target).success_count, 2);
            fs_hooks::reset();
            const ClassificationResult result = undo();
            EXPECT_EQ(result.success_count, 2) << granularity << mode;
            EXPECT_EQ(snapshot(), before) << granularity << mode;
        }
    }
}

// The same on a real file system with 1-second times, where one can be mounted.
TEST_F(UndoTest, RunIntoExt2WithSecondTimesIsUndone) {
    const QString image = path("ext2.img");
    const QString mount_point = mkdir("mnt");
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(8 << 20));
    file.close();
    if (::geteuid() != 0 || !run("mkfs.ext2", {"-q", "-I", "128", image}) ||
        !run("mount", {"-o", "loop", image, mount_point})) {
        GTEST_SKIP() << "mounting a small ext2 image needs root, mkfs.ext2 and a loop device";
    }
    struct Unmount {
        QString point;
        ~Unmount() { QProcess::execute("umount", {point}); }
    } unmount{mount_point};
    ASSERT_EQ(QStorageInfo(mount_point).fileSystemType(), "ext2");
    for (const char* mode : {"move", "copy"}) {
        QDir(path("w")).removeRecursively();
        write_file("w/a.txt", "a");
        write_file("w/b.jpg", "b");
        const QHash<QString, QByteArray> before = snapshot();
        ASSERT_EQ(sort("w", mode, mount_point + "/t").success_count, 2) << mode;
        const ClassificationResult result = undo();
        EXPECT_EQ(result.success_count, 2) << mode;
        EXPECT_EQ(snapshot(), before) << mode;
        EXPECT_FALSE(QFileInfo::exists(mount_point + "/t")) << mode;
    }
}

// A move to another file system killed after the copy was named but before the source was
// removed: undo removes the run's copy and reports it done. And where the copy's folder cannot
// be flushed, the source stays and the copy goes.
TEST_F(UndoTest, CrossFileSystemMoveKilledHalfwayIsCleaned) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    ASSERT_TRUE(other.isValid());
    write_file("w/a.txt", "a");
    const QHash<QString, QByteArray> before = snapshot();
    const std::string source = path("w/a.txt").toStdString();
    ASSERT_TRUE(killed_in_child([&] {
        fs_hooks::on_unlink = [&](const std::string& unlinked) {
            if (unlinked == source) {
                fs_hooks::die();
            }
            return 0;
        };
        TestEngine classifier;
        classifier.run(classifier.list(path("w")), {other.path()}, RunOptions{SortMode::move});
    }));
    ASSERT_TRUE(QFileInfo::exists(other.path() + "/文档/a.txt")) << "both stand after the kill";
    const ClassificationResult result = undo();
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(result.details.size(), 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(other.path() + "/文档/a.txt"));

    fs_hooks::on_fsync = [](int fd) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? EIO : 0;
    };
    const ClassificationResult flushed = sort("w", "move", other.path());
    fs_hooks::reset();
    EXPECT_EQ(flushed.fail_count, 1);
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_FALSE(QFileInfo::exists(other.path() + "/文档/a.txt"));
}

// Where the file system offers no unnamed files, a copy back across file systems is made under a
// hidden temporary name: an undo killed in the middle of it leaves that name, and the undo that
// finishes the job removes it.
TEST_F(UndoTest, UndoKilledInsideACopyBackLeavesNoTemporaryFile) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    ASSERT_TRUE(other.isValid());
    write_file("w/a.txt", "a");
    const QHash<QString, QByteArray> before = snapshot();
    ASSERT_EQ(sort("w", "move", other.path()).success_count, 1);
    const std::string w = path("w").toStdString();
    ASSERT_TRUE(killed_in_child([&] {
        fs_hooks::on_open_unnamed = [&](const std::string& folder) {
            return folder == w ? EOPNOTSUPP : 0;  // no O_TMPFILE in the original folder
        };
        fs_hooks::on_fsync = [](int) -> int { fs_hooks::die(); };
        TestEngine().history.undo_latest({}, TestEngine().should_stop());
    }));
    const QStringList left = QDir(path("w")).entryList({".ordvale-*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << "the killed undo left its half copy";
    EXPECT_EQ(undo().success_count, 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(QDir(path("w")).entryList({".ordvale-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// An undo of a move to another file system killed after its copy back has its name and before
// the run's file is removed leaves both: the undo that finishes removes the run's file, whose
// bytes stand at the original place, and the tree is as before.
TEST_F(UndoTest, UndoKilledBetweenTheCopyBackAndTheRemovalEndsWithTheTreeAsBefore) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    ASSERT_TRUE(other.isValid());
    write_file("w/a.txt", "a");
    const QHash<QString, QByteArray> before = snapshot();
    ASSERT_EQ(sort("w", "move", other.path()).success_count, 1);
    const std::string placed = (other.path() + "/文档/a.txt").toStdString();
    ASSERT_TRUE(killed_in_child([&] {
        fs_hooks::on_unlink = [&](const std::string& unlinked) {
            if (unlinked == placed) {
                fs_hooks::die();
            }
            return 0;
        };
        TestEngine().history.undo_latest({}, TestEngine().should_stop());
    }));
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(placed))) << "both stand after the kill";
    const ClassificationResult result = undo();
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(result.skipped_count, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(placed)));
}

// Kills this process at its n-th call that flushes, names, links or removes a file.
void die_at_call(int n) {
    auto calls = std::make_shared<int>(0);
    const auto count = [calls, n] {
        if (++*calls == n) {
            fs_hooks::die();
        }
        return 0;
    };
    fs_hooks::on_place = [count](const std::string&, const std::string&) { return count(); };
    fs_hooks::on_fsync = [count](int) { return count(); };
    fs_hooks::on_datasync = [count](int) { return count(); };
    fs_hooks::on_unlink = [count](const std::string&) { return count(); };
}

// A move to another file system killed at each of its steps in turn, its undo killed at another
// step, then undone to the end: every round ends with the tree exactly as before.
TEST_F(UndoTest, CrossFileSystemMoveAndItsUndoKilledAtAnyStepEndAsBefore) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    ASSERT_TRUE(other.isValid());
    write_file("w/a.txt", "a");
    write_file("w/b.jpg", "bb");
    write_file("w/c.txt", "ccc");
    const QHash<QString, QByteArray> before = snapshot();
    bool run_finished = false;
    for (int step = 1; !run_finished; ++step) {
        ASSERT_LT(step, 100) << "a run of three files takes fewer steps";
        run_finished = !killed_in_child([&] {
            die_at_call(step);
            TestEngine classifier;
            classifier.run(classifier.list(path("w")), {other.path()}, RunOptions{SortMode::move});
        });
        for (const int undo_step : {1 + step * 5 % 13, 2 + step * 3 % 7}) {
            killed_in_child([&] {
                die_at_call(undo_step);
                TestEngine().history.undo_latest({}, TestEngine().should_stop());
            });
        }
        for (int left = 0; TestEngine().history.latest_run() && left < 3; ++left) {
            undo();
        }
        EXPECT_EQ(snapshot(), before) << "killed at step " << step;
        QDirIterator placed(other.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        EXPECT_FALSE(placed.hasNext()) << placed.next().toStdString() << " step " << step;
    }
}

// A copy run killed, its undo stopped, then continued: the marks written after the killed run's
// reserved space are read back, so nothing is reported twice or as gone.
TEST_F(UndoTest, ContinuedUndoOfKilledCopyRun) {
    for (int i = 0; i < 8; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i), QByteArray::number(i));
    }
    const QHash<QString, QByteArray> before = snapshot();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        TestEngine classifier;
        classifier.run(classifier.list(path("w"), false), {path("w")}, copying(),
                       [](int current, int, const QString&) {
                           if (current == 6) {
                               fs_hooks::die();
                           }
                       });
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    TestEngine classifier;
    const ClassificationResult first = classifier.history.undo_latest(
        [&](int current, int, const QString&) {
            if (current >= 2) {
                classifier.stop.request_stop();
            }
        },
        classifier.should_stop());
    ASSERT_TRUE(first.stopped);
    const ClassificationResult rest =
        TestEngine().history.undo_latest({}, TestEngine().should_stop());
    EXPECT_EQ(first.success_count + rest.success_count, 6);
    EXPECT_EQ(first.skipped_count + rest.skipped_count, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(TestEngine().history.latest_run().has_value());
}

// Property: over random trees with hard links and links, runs into the same and another file
// system (some storing times coarsely), and another program changing files before and during the
// undo, undo never loses a content, never replaces a file, and puts back everything nobody
// touched.
TEST_F(UndoTest, UndoNeverDestroysAndPutsBackWhatNobodyTouched) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    std::mt19937 rng(2026);
    int serial = 0;
    const auto content = [&] { return "content " + QByteArray::number(++serial); };
    const QStringList names = {"a.jpg", "照片.JPG", "b.txt", "报告 终.txt", "c.mp3", "d.zip", "e"};
    for (int round = 0; round < 24; ++round) {
        QDir(path("w")).removeRecursively();
        QDir(other.path()).removeRecursively();
        QDir().mkpath(other.path());
        const bool move = round % 2 == 0;
        const bool cross = move && round % 4 == 0;
        const bool coarse = round % 3 == 0;
        const QString target = cross ? other.path() : path("w");
        QStringList sources;
        for (int i = 0; i < 12; ++i) {
            const QString file = QStringLiteral("w/%1%2-%3")
                                     .arg(rng() % 3 == 0 ? "sub/" : "")
                                     .arg(i)
                                     .arg(names[rng() % names.size()]);
            write_file(file, content());
            sources << file;
        }
        for (int i = 0; i < 3; ++i) {  // hard links among the sources, and one into 文档
            const QString from = path(sources[rng() % sources.size()]);
            const QString to =
                i == 2 ? path("w/文档/") + QFileInfo(from).fileName()
                       : path(QStringLiteral("w/hard%1-").arg(i)) + QFileInfo(from).fileName();
            QDir().mkpath(QFileInfo(to).path());
            ::link(from.toStdString().c_str(), to.toStdString().c_str());
        }
        QFile::link(path(sources[0]), path("w/link.txt"));
        write_file("w/图片/stood-there.jpg", content());
        const QHash<QString, QByteArray> before = snapshot();
        if (coarse) {
            fs_hooks::on_set_metadata = [](int, struct timespec* times) {
                if (times != nullptr) {
                    fs_hooks::round_times(times, 2000000000LL);
                }
                return 0;
            };
        }
        TestEngine classifier;
        const ClassificationResult run =
            classifier.run(classifier.list(path("w"), true), {target},
                           RunOptions{move ? SortMode::move : SortMode::copy});
        fs_hooks::reset();
        for (const DetailEntry& detail : run.details) {
            ASSERT_NE(detail.status, "fail") << round << detail.message.toStdString();
        }

        // The run's files, wherever they went; then another program edits, removes, and puts
        // newcomers at vacated original paths.
        QHash<QString, QByteArray> latest = snapshot();
        const QHash<QString, QByteArray> in_target =
            cross ? snapshot(other.path().mid(root().size() + 1)) : QHash<QString, QByteArray>();
        latest.insert(in_target);
        const QStringList placed_now = QStringList(latest.keys());
        QSet<QString> touched;
        const auto change = [&](const QString& file) {
            if (QFileInfo(path(file)).isSymLink() || !QFileInfo::exists(path(file))) {
                return;
            }
            QFile::remove(path(file));  // saved as a new file: a hard link's twin stays
            latest.remove(file);
            if (rng() % 2 == 0) {
                latest[file] = "edited " + content();
                write_file(file, latest[file]);
            }
            touched.insert(file);
        };
        QStringList placed_by_run;
        for (const QString& file : placed_now) {
            if (!before.contains(file)) {
                placed_by_run << file;
            }
        }
        for (const QString& file : placed_by_run) {
            if (rng() % 6 == 0) {
                change(file);
            }
        }
        for (const QString& file : sources) {
            if (move && !latest.contains(file) && rng() % 6 == 0) {
                latest[file] = "newcomer " + content();
                write_file(file, latest[file]);
            }
        }
        const QHash<QString, QByteArray> before_undo = latest;  // as the undo starts
        const ClassificationResult undo = TestEngine().history.undo_latest(
            [&](int, int, const QString&) {
                if (rng() % 5 == 0 && !placed_by_run.isEmpty()) {
                    change(placed_by_run[static_cast<int>(rng() % placed_by_run.size())]);
                }
            },
            TestEngine().should_stop());
        QHash<QString, QByteArray> after = snapshot();
        after.insert(cross ? snapshot(other.path().mid(root().size() + 1))
                           : QHash<QString, QByteArray>());

        EXPECT_EQ(undo.fail_count, 0) << round;
        // Nothing lost: every content there before the undo (or written during it) still is.
        const QSet<QByteArray> kept(after.cbegin(), after.cend());
        for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
            EXPECT_TRUE(kept.contains(it.value()))
                << "lost " << it.key().toStdString() << " round " << round;
        }
        // Nothing replaced: a path that held something holds it still, or is empty.
        for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
            if (after.contains(it.key())) {
                EXPECT_EQ(after.value(it.key()), it.value())
                    << "replaced " << it.key().toStdString() << " round " << round;
            }
        }
        // What the run placed and nobody touched is gone from its target.
        for (const QString& file : placed_now) {
            const bool placed_by_run = !before.contains(file);
            bool source_taken = false;
            for (const QString& source : sources) {
                source_taken = source_taken || (before.value(source) == before_undo.value(file) &&
                                                before_undo.value(source) != before.value(source) &&
                                                before_undo.contains(source));
            }
            if (placed_by_run && !touched.contains(file) && !source_taken) {
                EXPECT_FALSE(after.contains(file))
                    << "left " << file.toStdString() << " round " << round;
            }
        }
        EXPECT_EQ(TestEngine().history.latest_run().has_value(), undo.skipped_count > 0) << round;
        QDir(history_folder()).removeRecursively();
    }
}

#endif  // POSIX: links, fork, interposed calls

}  // namespace
