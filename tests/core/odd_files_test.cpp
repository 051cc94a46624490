// Files and trees that ordinary folders rarely hold: special files, names that are no UTF-8,
// paths beyond the system's length limit, folders that vanish, a kill in the middle of a copy.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(OddFilesTest, PosixOnly) {
    GTEST_SKIP() << "pipes, sockets, byte names and fork are POSIX; Windows names are checked "
                    "in unicode_paths_test";
}
#else

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/fs/file_ops.h"
#include "support/child_process.h"
#include "support/engine.h"
#include "support/fs_hooks.h"
#include "support/temp_dir.h"

namespace {

using OddFilesTest = TempDirTest;

std::string bytes(const QString& path) {
    return path.toStdString();
}

void write_raw(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

std::string read_raw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "<missing>";
    }
    std::string content;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

bool raw_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

int make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

const FileItem* find_named(const QList<FileItem>& files, const QString& name) {
    const auto it =
        std::find_if(files.begin(), files.end(), [&](const FileItem& f) { return f.name == name; });
    return it == files.end() ? nullptr : &*it;
}

// A pipe, a socket and a link to a device are records like any file; copying them (or moving
// them to another file system) leaves them where they are, skipped for their kind and never
// failed, and the run goes on.
TEST_F(OddFilesTest, SpecialFilesNeverBlockARun) {
    mkdir("d");
    ASSERT_EQ(::mkfifo(bytes(path("d/pipe.txt")).c_str(), 0600), 0);
    const int socket_fd = make_socket(bytes(path("d/sock.txt")));
    ASSERT_GE(socket_fd, 0);
    ASSERT_TRUE(QFile::link("/dev/zero", path("d/zero.txt")));
    write_file("d/plain.txt", "plain");
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"));
    ASSERT_EQ(files.size(), 4);
    // In a child with a time limit: a blocking open or an endless read fails this test only.
    ASSERT_TRUE(finishes_in_child(
        [&] {
            const ClassificationResult result = classifier.run(files, {path("t")}, copying());
            int refused = 0;
            for (const DetailEntry& detail : result.details) {
                refused +=
                    detail.status == "skipped" && detail.message.contains("不是普通文件，已跳过");
            }
            std::exit(result.success_count == 1 && refused == 3 ? 0 : 3);
        },
        20));
    for (const char* name : {"pipe.txt", "sock.txt", "zero.txt"}) {
        EXPECT_FALSE(exists(QStringLiteral("t/文档/") + name)) << name;
    }
    EXPECT_EQ(read_file("t/文档/plain.txt"), "plain");
    // Within one file system a move renames them, as any file.
    const ClassificationResult moved =
        classifier.run(files, {path("d")}, RunOptions{SortMode::move});
    EXPECT_EQ(moved.success_count, 4);
    EXPECT_TRUE(QFileInfo(path("d/文档/zero.txt")).isSymLink());
    ::close(socket_fd);
}

// Names are bytes: each is scanned, shown with replacement characters where it is no UTF-8, and
// moved or copied exactly, even beside a neighbour that is shown the same.
TEST_F(OddFilesTest, EveryNameTheFileSystemHoldsIsSorted) {
    const std::string names[] = {"a\xff.txt",           "a\xfe.txt",       "\xe4\xb8.jpg",
                                 "back\\slash.txt",     "line\nbreak.txt", "tab\there.mp3",
                                 "\xf0\x9f\x98\x80.txt"};
    for (const char* mode : {"copy", "move"}) {
        const std::string source = bytes(mkdir(QStringLiteral("src-") + mode));
        for (const std::string& name : names) {
            write_raw(source + "/" + name, "content of " + name);
        }
        TestEngine classifier;
        const QList<FileItem> files = classifier.list(QString::fromStdString(source));
        ASSERT_EQ(files.size(), static_cast<qsizetype>(std::size(names)));
        ASSERT_NE(find_named(files, QString::fromUtf8("a\xef\xbf\xbd.txt")), nullptr)
            << "shown with a replacement character";
        const QString target = path(QStringLiteral("t-") + mode);
        const ClassificationResult result = classifier.run(files, {target}, mode_named(mode));
        EXPECT_EQ(result.success_count, static_cast<int>(std::size(names))) << mode;
        for (const std::string& name : names) {
            const QString category =
                classifier.rules.category_of(QString::fromUtf8(name.c_str())).second;
            const std::string placed = bytes(target) + "/" + category.toStdString() + "/" + name;
            EXPECT_EQ(read_raw(placed), "content of " + name) << mode << " " << name;
            EXPECT_EQ(raw_exists(source + "/" + name), std::string(mode) == "copy") << name;
        }
    }
}

// A tree deeper than PATH_MAX: every file is listed; one that cannot then be moved fails with a
// clear text and stays where it is.
TEST_F(OddFilesTest, FilesBelowTheSystemPathLimitAreListed) {
    const std::string root = bytes(mkdir("deep"));
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string level(200, 'L');
    for (int i = 0; i < 25; ++i) {  // about 5,000 bytes of path
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    const int file = ::openat(fd, "far.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "far", 3), 3);
    ::close(file);
    ::close(fd);
    write_file("deep/near.txt", "near");
    TestEngine classifier;
    testing::internal::CaptureStdout();
    const QList<FileItem> files = classifier.list(path("deep"), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(files.size(), 2);
    const FileItem* far = find_named(files, "far.txt");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->size, 3);
    const ClassificationResult result =
        classifier.run(files, {path("deep")}, RunOptions{SortMode::move});
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(result.fail_count, 1);
    for (const DetailEntry& detail : result.details) {
        if (detail.file == "far.txt") {
            EXPECT_TRUE(detail.message.contains("文件名过长")) << detail.message.toStdString();
        }
    }
}

// A category folder removed during a run is made again; when it cannot be, the error names the
// target side, never the source.
TEST_F(OddFilesTest, VanishedCategoryFolderIsMadeAgain) {
    write_file("d/a.txt", "a");
    write_file("d/b.txt", "b");
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"));
    for (const bool blocked : {false, true}) {
        const QString target = path(blocked ? "t2" : "t1");
        int calls = 0;
        const ClassificationResult result =
            classifier.run(files, {target}, copying(), [&](int, int, const QString&) {
                if (++calls == 1) {
                    QDir(target + "/文档").removeRecursively();
                    if (blocked) {
                        QFile stand_in(target + "/文档");
                        ASSERT_TRUE(stand_in.open(QIODevice::WriteOnly));
                    }
                }
            });
        if (!blocked) {
            EXPECT_EQ(result.success_count, 2);
            EXPECT_TRUE(exists("t1/文档/" + result.details[1].file));
            continue;
        }
        EXPECT_EQ(result.fail_count, 1);
        EXPECT_TRUE(result.details[1].message.contains(QDir::toNativeSeparators(target + "/文档")))
            << result.details[1].message.toStdString();
        EXPECT_FALSE(result.details[1].message.contains("源文件"));
    }
}

// A rule change made while a deep scan runs is seen by the next file, however the new rule
// index happens to be placed in memory (here: two rebuilds, so the second may reuse the first
// one's memory).
TEST_F(OddFilesTest, RuleChangeDuringADeepScanIsAlwaysSeen) {
    for (int i = 0; i < 30; ++i) {
        write_file(QStringLiteral("d/p/x%1.bin").arg(i));
    }
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"), true, [&](int current, int) {
        if (current == 10) {
            EXPECT_TRUE(classifier.rules.quick_add(QStringLiteral("x"), {".none"}));
            EXPECT_TRUE(classifier.rules.clear_custom_rules());
            EXPECT_TRUE(classifier.rules.quick_add(QStringLiteral("p"), {".none"}));
        }
    });
    EXPECT_EQ(files.size(), 10) << "the folder became a category folder after ten files";
}

// On a volume without Unix permission bits the content is what counts: the copy is kept and
// counted a success, and a move across file systems still removes its source.
TEST_F(OddFilesTest, RefusedPermissionBitsAndTimesKeepTheCopy) {
    write_file("d/a.txt", "aaa");
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"));
    // As a file system without Unix permission bits (FAT, exFAT, NTFS on Linux) refuses them.
    fs_hooks::on_set_metadata = [](int, struct timespec*) { return EPERM; };
    const ClassificationResult result = classifier.run(files, {path("t")}, copying());
    fs_hooks::reset();
    EXPECT_EQ(result.success_count, 1) << result.details[0].message.toStdString();
    EXPECT_EQ(read_file("t/文档/a.txt"), "aaa");
}

// Killed at each step of large copies (the unnamed file made, flushed, its times set, named): no
// file under the final name is ever shorter than the source.
TEST_F(OddFilesTest, KilledCopyLeavesNoTruncatedFile) {
    const QString source = write_file("d/big.bin", QByteArray(64 << 20, 'b'));
    for (int at = 1; at <= 12; ++at) {
        const QString target = path(QStringLiteral("t%1").arg(at));
        QDir().mkpath(target);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            int calls = 0;
            const auto count = [&calls, at] {
                if (++calls == at) {
                    fs_hooks::die();
                }
                return 0;
            };
            fs_hooks::on_open_unnamed = [count](const std::string&) { return count(); };
            fs_hooks::on_fsync = [count](int) { return count(); };
            fs_hooks::on_set_metadata = [count](int, struct timespec*) { return count(); };
            fs_hooks::on_place = [count](const std::string&, const std::string&) {
                return count();
            };
            for (int i = 0; i < 4; ++i) {
                copy_file_no_replace(to_native(source),
                                     to_native(target + QStringLiteral("/big%1.bin").arg(i)));
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the copies ended before call " << at;
        for (const QFileInfo& info : QDir(target).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!info.fileName().startsWith('.')) {
                EXPECT_EQ(info.size(), 64 << 20) << info.filePath().toStdString();
            }
        }
    }
}

}  // namespace

#endif
