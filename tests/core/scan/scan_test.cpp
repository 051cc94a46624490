#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/scan/left_alone.h"
#include "core/scan/scanner.h"
#include "support/engine.h"
#include "support/fs_hooks.h"
#include "support/temp_dir.h"

namespace {

using ScanTest = TempDirTest;

// Expects root without a trailing separator, since one more character is cut for it: with root
// "/t/d", "/t/d/work/e.mp3" becomes "work/e.mp3". Separators are turned into "/" so that one
// expected list serves each platform.
QStringList relative_paths(const QList<FileItem>& files, const QString& root) {
    QStringList paths;
    for (const FileItem& item : files) {
        paths.append(QDir::fromNativeSeparators(item.path.mid(root.size() + 1)));
    }
    // The order in which a folder lists its entries is not fixed, so the result is sorted. Plain
    // character order puts ASCII names before Chinese ones, as the expected lists do.
    paths.sort();
    return paths;
}

TEST_F(ScanTest, ShallowScanCountsFilesAndReportsEveryTenth) {
    const QString dir = mkdir("scan");
    for (int i = 0; i < 25; ++i) {
        write_file(QStringLiteral("scan/f%1.txt").arg(i), QByteArray(i, 'a'));
    }
    for (const char* sub : {"a", "b", "c"}) {
        write_file(QStringLiteral("scan/%1/inner.jpg").arg(QLatin1String(sub)));
    }
    TestEngine classifier;
    std::vector<std::pair<int, int>> reports;
    const QList<FileItem> files = classifier.list(
        dir, false, [&](int current, int total) { reports.emplace_back(current, total); });
    EXPECT_EQ(files.size(), 25);
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{10, 28}, {20, 28}}));
    const auto it = std::find_if(files.begin(), files.end(),
                                 [](const FileItem& f) { return f.name == "f7.txt"; });
    ASSERT_NE(it, files.end());
    EXPECT_EQ(it->path, dir + QDir::separator() + "f7.txt");
    EXPECT_EQ(it->extension, ".txt");
    EXPECT_EQ(it->size, 7);
    EXPECT_EQ(it->category, "文档");
    EXPECT_EQ(it->target_folder, "文档");
}

TEST_F(ScanTest, RecordFieldsKeepCaseAndPathAsPassed) {
    write_file("d/Photo.JPG");
    write_file("d/.hidden");
    write_file("d/新 文件.tar.GZ");
    write_file("d/新 文件2.ÄB");
    TestEngine classifier;
    QList<FileItem> files = classifier.list("d/");
    std::sort(files.begin(), files.end(),
              [](const FileItem& a, const FileItem& b) { return a.name < b.name; });
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files[0].path, "d/.hidden");
    EXPECT_EQ(files[0].extension, "");
    EXPECT_EQ(files[0].category, "其他");
    EXPECT_EQ(files[1].name, "Photo.JPG");
    EXPECT_EQ(files[1].extension, ".jpg");
    EXPECT_EQ(files[2].path, "d/新 文件.tar.GZ");
    EXPECT_EQ(files[2].extension, ".gz");
    EXPECT_EQ(files[2].category, "压缩包");
    EXPECT_EQ(files[3].name, "新 文件2.ÄB");
    EXPECT_EQ(files[3].extension, ".äb");
}

TEST_F(ScanTest, MissingFolderOrPlainFileGivesNothing) {
    write_file("plain.txt");
    TestEngine classifier;
    int calls = 0;
    const auto count = [&](int, int) { ++calls; };
    EXPECT_TRUE(classifier.list(path("nope"), true, count).isEmpty());
    EXPECT_TRUE(classifier.list(path("plain.txt"), true, count).isEmpty());
    EXPECT_EQ(calls, 0);
}

TEST_F(ScanTest, DeepScanPassesOverFoldersTheRulesFill) {
    write_file("d/top.txt");
    write_file("d/图片/a.jpg");
    write_file("d/图片/deeper/b.jpg");
    write_file("d/其他文件/c.bin");
    write_file("d/work/图片/d.jpg");
    write_file("d/work/e.mp3");
    TestEngine classifier;
    EXPECT_EQ(relative_paths(classifier.list(path("d"), true), path("d")),
              QStringList({"top.txt", "work/e.mp3", "work/图片/d.jpg", "其他文件/c.bin"}));
    // Without deep scan only the folder's own files count.
    EXPECT_EQ(relative_paths(classifier.list(path("d"), false), path("d")),
              QStringList({"top.txt"}));

    EXPECT_TRUE(classifier.rules.edit_rule("图片", {".jpg"}, "照片"));
    write_file("d/照片/f.jpg");
    EXPECT_EQ(relative_paths(classifier.list(path("d"), true), path("d")),
              QStringList({"top.txt", "work/e.mp3", "work/图片/d.jpg", "其他文件/c.bin",
                           "图片/a.jpg", "图片/deeper/b.jpg"}));
}

// The program's own folders (its rules and history, ORDVALE_HOME, the folder it runs from) are
// never entered, and a scan of one of them leaves its files alone as the program's own.
TEST_F(ScanTest, TheProgramsOwnFilesAreNeverTaken) {
    write_file("d/a.txt");
    write_file("d/history/run-1.jsonl");
    write_file("d/home/config/user_rules.json");
    write_file("d/home/data/history/run-2.jsonl");
    qputenv("ORDVALE_HOME", path("d/home").toUtf8());
    TestEngine classifier(path("d/history"));
    EXPECT_EQ(relative_paths(classifier.list(path("d"), true), path("d")), QStringList({"a.txt"}));
    const QList<FileItem> own = classifier.list(path("d/home/config"), true);
    qunsetenv("ORDVALE_HOME");
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].left_alone, LeftAlone::own_file);
    const ClassificationResult run =
        classifier.run(own, {path("d/home/config")}, RunOptions{SortMode::move});
    EXPECT_EQ(run.skipped_count, 1);
    EXPECT_EQ(run.details.value(0).message, "程序自身的文件，已跳过");
    EXPECT_TRUE(exists("d/home/config/user_rules.json"));
}

// A deep scan never enters the run's target folder below the scanned folder, nor a folder a
// condition rule's template fills: a second run does not push sorted files one level deeper.
TEST_F(ScanTest, ASecondDeepRunLeavesWhatTheFirstSortedWhereItIs) {
    ConditionRule invoices{"发票", "{年}/发票"};
    invoices.name_contains = {"发票"};
    TestEngine classifier;
    EXPECT_TRUE(classifier.rules.set_condition_rules({invoices}));
    write_file("d/a/x.txt");
    write_file("d/发票1.pdf");
    for (int run = 0; run < 2; ++run) {
        const ScanOptions options{true, true, path("d/out")};
        classifier.run(classifier.scan(path("d"), options, {}), {path("d/out")});
    }
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(exists("d/out/文档/a/x.txt"));
    EXPECT_TRUE(exists("d/out/" + year + "/发票/发票1.pdf"));
    EXPECT_EQ(
        relative_paths(classifier.scan(path("d/out"), ScanOptions{true, true}, {}), path("d/out")),
        QStringList())
        << "the rule's {年}/发票 and the category folders are passed over";
    EXPECT_FALSE(exists("d/out/文档/out"));
    EXPECT_FALSE(exists("d/out/文档/a/out"));

    // A template of parts alone ({扩展名}) tells its folders only by what the kept runs made.
    ConditionRule large{"大文件", "{扩展名}"};
    large.min_size = 100;
    EXPECT_TRUE(classifier.rules.set_condition_rules({large}));
    write_file("e/big.iso", QByteArray(200, 'i'));
    for (int run = 0; run < 2; ++run) {
        classifier.run(classifier.scan(path("e"), ScanOptions{true, true}, {}), {path("e")});
    }
    EXPECT_TRUE(exists("e/iso/big.iso"));
    EXPECT_FALSE(exists("e/iso/iso"));
}

TEST_F(ScanTest, UnreadableEntryIsPrintedAndStillCounted) {
    SKIP_ON_WINDOWS(NO_SYMLINKS);
    for (int i = 0; i < 9; ++i) {
        write_file(QStringLiteral("d/f%1").arg(i));
    }
    const QString broken = path("d/broken.lnk");
    ASSERT_TRUE(QFile::link(path("d/missing-target"), broken));
    TestEngine classifier;
    std::vector<int> reports;
    testing::internal::CaptureStdout();
    const auto files =
        classifier.list(path("d"), false, [&](int current, int) { reports.push_back(current); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(files.size(), 9);
    EXPECT_EQ(reports, std::vector<int>{10});
    const std::string expected_start = ("读取文件信息失败: " + broken + ", 错误: ").toStdString();
    EXPECT_EQ(out.rfind(expected_start, 0), 0u) << out;
}

TEST_F(ScanTest, LinksToFoldersAreSkippedAndNeverEntered) {
    SKIP_ON_WINDOWS(NO_SYMLINKS);
    write_file("d/sub/real.txt");
    ASSERT_TRUE(QFile::link(path("d"), path("d/sub/loop")));
    ASSERT_TRUE(QFile::link(path("d/sub/real.txt"), path("d/file-link.txt")));
    TestEngine classifier;
    const auto files = classifier.list(path("d"), true);
    EXPECT_EQ(relative_paths(files, path("d")), QStringList({"file-link.txt", "sub/real.txt"}));
}

#ifndef _WIN32
// The scanned paths, one per line, then "#{unreadable folders} {error}".
std::string scan_text(const QString& folder) {
    TestEngine classifier;
    const Scanned scanned = classifier.listed(folder, true);
    const QStringList paths = relative_paths(scanned.files, folder);
    const ScanReport& report = scanned.report;
    return (paths.join('\n') +
            QStringLiteral("\n#%1 %2").arg(report.unreadable_folders).arg(report.error))
        .toStdString();
}

// Scans as an unprivileged user: root opens every folder, so as root the scan runs in a child
// process that has given its rights up.
std::string scan_without_privileges(const QString& folder) {
    // An ordinary user is already bound by the permissions and can scan in this process.
    if (::geteuid() != 0) {
        return scan_text(folder);
    }
    // The child's memory is its own after the fork, so its result comes back through this pipe.
    int channel[2];
    if (::pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string out = "could not drop privileges";
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group. If either call fails, the text that makes the test skip is sent
        // instead.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            out = scan_text(folder);
        }
        // The _exit that follows ends the child at once, without exit handlers and without
        // flushing copies of the parent's buffered output. Otherwise the child would carry on as a
        // second test run.
        [[maybe_unused]] const ssize_t written = ::write(channel[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has just closed its own write end; while any write end is open, the read below
    // would not see the end of the data.
    std::string out;
    char buffer[4096];
    // Reads until the child closes its end, and waits for the child only after that. Waiting first
    // could hang both on a long result, with the child blocked on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}
#endif

TEST_F(ScanTest, UnreadableFoldersAreToldNotPassedOverInSilence) {
#ifdef _WIN32
    GTEST_SKIP() << NO_UNIX_PERMISSIONS;
#else
    write_file("d/open/a.txt");
    write_file("d/closed/b.txt");
    write_file("d/c.txt");
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup;
    for (const QString& folder : {root(), path("d"), path("d/open")}) {
        QFile::setPermissions(folder, everyone);
    }
    QFile::setPermissions(path("d/closed"), QFileDevice::Permissions());
    const std::string scanned = scan_without_privileges(path("d"));
    QFile::setPermissions(path("d/closed"), everyone);
    if (scanned == "could not drop privileges") {
        GTEST_SKIP() << "no unprivileged user to scan as here";
    }
    // The folder itself unreadable: an error, never an empty folder.
    QFile::setPermissions(path("d"), QFileDevice::Permissions());
    const std::string closed = scan_without_privileges(path("d"));
    QFile::setPermissions(path("d"), everyone);
    EXPECT_EQ(scanned, "c.txt\nopen/a.txt\n#1 ");
    EXPECT_EQ(closed, "\n#0 没有权限");
#endif
}

#ifndef _WIN32
// Each folder a deep scan cannot enter is named with why, nested ones by their path below the
// scanned folder; past a thousand they are counted only.
TEST_F(ScanTest, FoldersTheScanCannotEnterAreNamedWithWhy) {
    write_file("d/a.txt");
    write_file("d/锁住的/b.txt");
    write_file("d/开着/c.txt");
    write_file("d/开着/锁着/d.txt");
    write_file("d/开着/没了/e.txt");
    fs_hooks::on_open_folder = [](const std::string& folder) {
        return folder == "锁住的" ? EACCES : folder == "锁着" ? EIO : folder == "没了" ? ENOENT : 0;
    };
    Scanned scanned = TestEngine().listed(path("d"), true);
    fs_hooks::reset();
    EXPECT_EQ(relative_paths(scanned.files, path("d")), QStringList({"a.txt", "开着/c.txt"}));
    EXPECT_EQ(scanned.report.unreadable_folders, 2) << "a folder removed meanwhile is none";
    QStringList told;
    for (const UnreadableFolder& folder : scanned.report.unreadable) {
        told.append(unreadable_folder_text(folder));
    }
    told.sort();
    EXPECT_EQ(told, QStringList({"无法读取文件夹 开着/锁着：输入/输出错误",
                                 "无法读取文件夹 锁住的：没有权限"}));

    for (int i = 0; i < 1003; ++i) {
        mkdir(QStringLiteral("many/%1").arg(i));
    }
    fs_hooks::on_open_folder = [](const std::string& folder) {
        return folder.find("many") == std::string::npos ? EACCES : 0;
    };
    scanned = TestEngine().listed(path("many"), true);
    fs_hooks::reset();
    EXPECT_EQ(scanned.report.unreadable_folders, 1003);
    EXPECT_EQ(scanned.report.unreadable.size(), 1000);
}
#endif

TEST_F(ScanTest, RuleChangedDuringScanAppliesToFollowingEntries) {
    for (int i = 0; i < 30; ++i) {
        write_file(QStringLiteral("d/f%1.qqq").arg(i, 2, 10, QLatin1Char('0')));
    }
    TestEngine classifier;
    const auto files = classifier.list(path("d"), false, [&](int current, int) {
        if (current == 10) {
            EXPECT_TRUE(classifier.rules.quick_add("新", {".qqq"}));
        }
    });
    const auto news = std::count_if(files.begin(), files.end(),
                                    [](const FileItem& f) { return f.category == "新"; });
    EXPECT_EQ(news, 20);
}

TEST(LeftAlone, SystemFilesAndDownloadsAtWorkByName) {
    const struct {
        const char* name;
        LeftAlone kind;
    } cases[] = {
        {"desktop.ini", LeftAlone::system_file},
        {"Desktop.INI", LeftAlone::system_file},
        {"Thumbs.db", LeftAlone::system_file},
        {".DS_Store", LeftAlone::system_file},
        {"~$季度报告.docx", LeftAlone::lock_file},
        {".~lock.表格.ods#", LeftAlone::lock_file},
        {"电影.mkv.crdownload", LeftAlone::unfinished},
        {"a.part", LeftAlone::unfinished},
        {"a.PARTIAL", LeftAlone::unfinished},
        {"a.download", LeftAlone::unfinished},
        {"a.opdownload", LeftAlone::unfinished},
        {"a.tmp", LeftAlone::unfinished},
        {"a.temp", LeftAlone::unfinished},
        {"a.!qB", LeftAlone::unfinished},
        {"a.!ut", LeftAlone::unfinished},
        {"a.bc!", LeftAlone::unfinished},
        {"a.xltd", LeftAlone::unfinished},
        {"a.td", LeftAlone::unfinished},
        {"a.td.cfg", LeftAlone::unfinished},
        {"a.xltd.cfg", LeftAlone::unfinished},
        {"a.downloading", LeftAlone::unfinished},
        {"a.aria2", LeftAlone::unfinished},
        {"报告.docx", LeftAlone::no},
        {"desktop.ini.bak", LeftAlone::no},
        {".part", LeftAlone::no},
        {"party.jpg", LeftAlone::no},
        {".bashrc", LeftAlone::no},
        {"a~$b.txt", LeftAlone::no},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(left_alone_by_name(QString::fromUtf8(c.name)), c.kind) << c.name;
    }
}

TEST_F(ScanTest, RunsLeaveSystemFilesAndDownloadsAtWorkWhereTheyAre) {
    for (const char* name :
         {"desktop.ini", "Thumbs.db", "~$旧稿.docx", "报告.docx", "电影.mkv", "电影.mkv.aria2",
          "歌.mp3.crdownload", "歌.mp3", "sub/ISO.iso", "sub/ISO.iso.part"}) {
        write_file("d/" + QString::fromUtf8(name), "x");
    }
    TestEngine classifier;
    const Scanned scanned = classifier.listed(path("d"), true);
    const QList<FileItem>& files = scanned.files;
    EXPECT_EQ(files.size(), 10);
    EXPECT_EQ(scanned.report.left_alone, 8);
    const ClassificationResult result = classifier.run(files, {path("d")});
    EXPECT_EQ(result.success_count, 2);
    EXPECT_EQ(result.skipped_count, 8);
    QStringList skipped;
    for (const DetailEntry& detail : result.details) {
        if (detail.status == "skipped") {
            skipped.append(detail.file + ": " + detail.message);
        }
    }
    skipped.sort();
    EXPECT_EQ(skipped,
              QStringList({"ISO.iso.part: 下载未完成，已跳过", "ISO.iso: 下载未完成，已跳过",
                           "Thumbs.db: 系统文件，已跳过", "desktop.ini: 系统文件，已跳过",
                           "~$旧稿.docx: Office 的锁定文件，已跳过",
                           "歌.mp3.crdownload: 下载未完成，已跳过",
                           "电影.mkv.aria2: 下载未完成，已跳过", "电影.mkv: 下载未完成，已跳过"}));
    for (const char* name : {"desktop.ini", "Thumbs.db", "~$旧稿.docx", "电影.mkv",
                             "电影.mkv.aria2", "歌.mp3.crdownload", "sub/ISO.iso"}) {
        EXPECT_TRUE(QFileInfo::exists(path("d/" + QString::fromUtf8(name)))) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(path("d/文档/报告.docx")));
    EXPECT_TRUE(QFileInfo::exists(path("d/音乐/歌.mp3")));
}

// Hidden files stay where they are and hidden folders are not entered (a dot name: a tidy-up of a
// home folder must not move .bashrc); a document whose editor left its lock beside it stays
// while the lock is there.
TEST_F(ScanTest, HiddenFilesAndDocumentsBeingEditedStay) {
    const struct {
        const char* name;
        LeftAlone kind;
    } cases[] = {
        {"报告.docx", LeftAlone::editing},  // beside "~$报告.docx"
        {"~$报告.docx", LeftAlone::lock_file},
        {"document1.docx", LeftAlone::editing},  // beside "~$cument1.docx"
        {"~$cument1.docx", LeftAlone::lock_file},
        {"表格.ods", LeftAlone::editing},  // beside ".~lock.表格.ods#"
        {".~lock.表格.ods#", LeftAlone::lock_file},
        {"other.docx", LeftAlone::no},
        {"sub/报告.docx", LeftAlone::no},  // the lock is in another folder
#ifndef _WIN32
        {".bashrc", LeftAlone::hidden},
        {"sub/.env", LeftAlone::hidden},
#endif
    };
    for (const auto& c : cases) {
        write_file("d/" + QString::fromUtf8(c.name), "x");
    }
#ifndef _WIN32
    write_file("d/.git/config", "x");
#endif
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"), true);
    QHash<QString, LeftAlone> found;
    for (const FileItem& item : files) {
        found.insert(QDir(path("d")).relativeFilePath(item.path), item.left_alone);
    }
    EXPECT_EQ(found.size(), std::size(cases)) << "nothing below a hidden folder is listed";
    for (const auto& c : cases) {
        EXPECT_EQ(found.value(QString::fromUtf8(c.name), LeftAlone(99)), c.kind) << c.name;
    }
    const ClassificationResult result =
        classifier.run(files, {path("d")}, RunOptions{SortMode::move});
    EXPECT_EQ(result.success_count, 2);
    for (const DetailEntry& detail : result.details) {
        if (detail.file == ".bashrc") {
            EXPECT_EQ(detail.message, "隐藏文件，已跳过");
        } else if (detail.file == "表格.ods") {
            EXPECT_EQ(detail.message, "文件正在被编辑，已跳过");
        }
    }
    EXPECT_TRUE(exists("d/表格.ods"));
}

#ifdef _WIN32
// Windows marks its own files in a user's folder hidden or system: they stay where they are.
TEST_F(ScanTest, HiddenAndSystemFilesStayOnWindows) {
    const QString hidden = write_file("d/隐藏.jpg");
    const QString system = write_file("d/系统.jpg");
    write_file("d/照片.jpg");
    ASSERT_TRUE(::SetFileAttributesW(reinterpret_cast<const wchar_t*>(hidden.utf16()),
                                     FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesW(reinterpret_cast<const wchar_t*>(system.utf16()),
                                     FILE_ATTRIBUTE_SYSTEM));
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"));
    ASSERT_EQ(files.size(), 3);
    for (const FileItem& item : files) {
        const LeftAlone expected = item.name == "照片.jpg"   ? LeftAlone::no
                                   : item.name == "隐藏.jpg" ? LeftAlone::hidden
                                                             : LeftAlone::system_file;
        EXPECT_EQ(item.left_alone, expected) << item.name.toStdString();
    }
    ::SetFileAttributesW(reinterpret_cast<const wchar_t*>(hidden.utf16()), FILE_ATTRIBUTE_NORMAL);
    ::SetFileAttributesW(reinterpret_cast<const wchar_t*>(system.utf16()), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
