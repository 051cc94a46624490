#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/file_classifier.h"
#include "support/temp_dir.h"

namespace {

using ScanTest = TempDirTest;

QStringList relative_paths(const QList<FileItem>& files, const QString& root) {
    QStringList paths;
    for (const FileItem& item : files) {
        paths.append(QDir::fromNativeSeparators(item.path.mid(root.size() + 1)));
    }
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
    FileClassifier classifier;
    std::vector<std::pair<int, int>> reports;
    const QList<FileItem> files = classifier.scan_files(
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
    FileClassifier classifier;
    QList<FileItem> files = classifier.scan_files("d/");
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
    FileClassifier classifier;
    int calls = 0;
    const auto count = [&](int, int) { ++calls; };
    EXPECT_TRUE(classifier.scan_files(path("nope"), true, count).isEmpty());
    EXPECT_TRUE(classifier.scan_files(path("plain.txt"), true, count).isEmpty());
    EXPECT_EQ(calls, 0);
}

TEST_F(ScanTest, DeepScanPassesOverFoldersTheRulesFill) {
    write_file("d/top.txt");
    write_file("d/图片/a.jpg");
    write_file("d/图片/deeper/b.jpg");
    write_file("d/其他文件/c.bin");
    write_file("d/work/图片/d.jpg");
    write_file("d/work/e.mp3");
    FileClassifier classifier;
    EXPECT_EQ(relative_paths(classifier.scan_files(path("d"), true), path("d")),
              QStringList({"top.txt", "work/e.mp3", "work/图片/d.jpg", "其他文件/c.bin"}));
    // Without deep scan only the folder's own files count.
    EXPECT_EQ(relative_paths(classifier.scan_files(path("d"), false), path("d")),
              QStringList({"top.txt"}));

    classifier.edit_rule("图片", {".jpg"}, "照片");
    write_file("d/照片/f.jpg");
    EXPECT_EQ(relative_paths(classifier.scan_files(path("d"), true), path("d")),
              QStringList({"top.txt", "work/e.mp3", "work/图片/d.jpg", "其他文件/c.bin",
                           "图片/a.jpg", "图片/deeper/b.jpg"}));
}

TEST_F(ScanTest, UnreadableEntryIsPrintedAndStillCounted) {
    SKIP_ON_WINDOWS(NO_SYMLINKS);
    for (int i = 0; i < 9; ++i) {
        write_file(QStringLiteral("d/f%1").arg(i));
    }
    const QString broken = path("d/broken.lnk");
    ASSERT_TRUE(QFile::link(path("d/missing-target"), broken));
    FileClassifier classifier;
    std::vector<int> reports;
    testing::internal::CaptureStdout();
    const auto files = classifier.scan_files(path("d"), false,
                                             [&](int current, int) { reports.push_back(current); });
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
    FileClassifier classifier;
    const auto files = classifier.scan_files(path("d"), true);
    EXPECT_EQ(relative_paths(files, path("d")), QStringList({"file-link.txt", "sub/real.txt"}));
}

#ifndef _WIN32
// Scans as an unprivileged user: root opens every folder, so as root the scan runs in a child
// process that has given its rights up. Returns the scanned paths, one per line.
std::string scan_without_privileges(const QString& folder) {
    if (::geteuid() != 0) {
        FileClassifier classifier;
        return relative_paths(classifier.scan_files(folder, true), folder).join('\n').toStdString();
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string out = "could not drop privileges";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            FileClassifier classifier;
            out = relative_paths(classifier.scan_files(folder, true), folder)
                      .join('\n')
                      .toStdString();
        }
        [[maybe_unused]] const ssize_t written = ::write(channel[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}
#endif

TEST_F(ScanTest, UnopenableSubfolderIsPassedOver) {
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
    EXPECT_EQ(scanned, "c.txt\nopen/a.txt");
#endif
}

TEST_F(ScanTest, RuleChangedDuringScanAppliesToFollowingEntries) {
    for (int i = 0; i < 30; ++i) {
        write_file(QStringLiteral("d/f%1.qqq").arg(i, 2, 10, QLatin1Char('0')));
    }
    FileClassifier classifier;
    const auto files = classifier.scan_files(path("d"), false, [&](int current, int) {
        if (current == 10) {
            classifier.custom_rules["新"] = {".qqq"};
        }
    });
    const auto news = std::count_if(files.begin(), files.end(),
                                    [](const FileItem& f) { return f.category == "新"; });
    EXPECT_EQ(news, 20);
}

}  // namespace
