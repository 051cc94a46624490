// Sorting random trees must never lose, change or replace a file, whatever clashes it meets.
#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <random>

#ifndef _WIN32
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#endif

#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

// Each round builds a random tree, scans it, sorts it and compares two snapshots of the disk, so
// the checks rest on what is there and not only on what the classifier reports.
class ClassifyPropertyTest : public TempDirTest {
  protected:
    // Seven stems, nine endings and an optional leading dot give 126 possible names, few enough
    // that clashes are common. A dot, "a" and the empty ending make ".a", a hidden file without a
    // suffix, while "a" with "." ends in a bare dot.
    QString random_name(std::mt19937& rng) {
        static const QStringList stems = {"a",     "photo", "报告", "我的 文件",
                                          " lead", "x y z", "数据"};
        static const QStringList exts = {".jpg", ".JPG", ".txt", ".mp3", ".tar.gz",
                                         "",     ".",    ".zip", ".未知"};
        const QString stem = stems[rng() % stems.size()];
        return (rng() % 5 == 0 ? QStringLiteral(".") : QString()) + stem +
               exts[rng() % exts.size()];
    }

    // Every file below the temporary folder (the rules file aside), path to content.
    QHash<QString, QByteArray> snapshot() const {
        QHash<QString, QByteArray> files;
        // Hidden is needed because about one random name in five starts with a dot; without it
        // such files would be missing from both snapshots and their loss would go unseen. The walk
        // starts at the root, so folders of earlier rounds are covered too.
        QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.endsWith("/user_rules.json")) {
                files.insert(file, read_whole_file(file));
            }
        }
        return files;
    }

    // Counts on through all rounds, so no two files get the same bytes and a content identifies
    // its file even after a move or a rename.
    int counter = 0;
    QByteArray unique_content() { return QByteArray::number(++counter) + "-content"; }
};

TEST_F(ClassifyPropertyTest, NoFileIsLostChangedOrReplaced) {
    std::mt19937 rng(20261216);
    for (int round = 0; round < 40; ++round) {
        const QString base = QStringLiteral("round%1").arg(round);
        const int count = 5 + static_cast<int>(rng() % 20);
        for (int i = 0; i < count; ++i) {
            const QString sub =
                rng() % 3 == 0 ? QStringLiteral("sub %1/").arg(rng() % 3) : QString();
            write_file(base + "/src/" + sub + random_name(rng), unique_content());
        }
        const bool separate_target = rng() % 2 == 0;
        const QString target = path(base + (separate_target ? "/target" : "/src"));
        // Pre-existing files at names the sorter will want.
        for (int i = 0; i < 6; ++i) {
            const QString folder =
                QStringList{"图片", "文档", "音乐", "压缩包", "其他文件"}[rng() % 5];
            write_file(target.mid(root().size() + 1) + "/" + folder + "/" + random_name(rng),
                       unique_content());
        }
        TestEngine classifier;
        const QList<FileItem> files = classifier.list(path(base + "/src"), rng() % 2 == 0);
        for (const FileItem& item : files) {
            if (rng() % 8 == 0) {
                QFile::remove(item.path);
            }
        }
        const QHash<QString, QByteArray> before = snapshot();
        const bool move = rng() % 2 == 0;
        const ClassificationResult result =
            classifier.run(files, {target}, RunOptions{move ? SortMode::move : SortMode::copy});
        const QHash<QString, QByteArray> after = snapshot();

        EXPECT_EQ(result.success_count + result.fail_count + result.skipped_count, files.size());
        EXPECT_EQ(result.details.size(), files.size());
        QHash<QByteArray, int> contents_before, contents_after;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            ++contents_before[it.value()];
            if (after.contains(it.key())) {
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            ++contents_after[it.value()];
        }
        for (auto it = contents_before.cbegin(); it != contents_before.cend(); ++it) {
            EXPECT_GE(contents_after.value(it.key()), 1) << "lost: " << it.key().toStdString();
        }
        const qsizetype expected = move ? before.size() : before.size() + result.success_count;
        EXPECT_EQ(after.size(), expected) << "round " << round;
    }
}

}  // namespace

#ifndef _WIN32

namespace {

// Every file below a folder by its bytes: relative path to content ("<fifo>" for a pipe).
std::map<std::string, std::string> raw_snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    // The iterator does not enter folders that are links, so a link to a folder is one entry and
    // its files are not listed twice. With the error code, a failure ends the walk instead of
    // throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        // Cuts the root and one slash, so the root must be passed without a trailing slash.
        const std::string relative = path.string().substr(root.size() + 1);
        // Links are tested first because the other two tests follow a link and would describe what
        // it points to.
        if (it->is_symlink()) {
            files[relative] = "<link>";
        } else if (it->is_fifo()) {
            // A pipe is recorded by a marker and never opened, as opening one for reading would
            // block until a writer came.
            files[relative] = "<fifo>";
        } else if (it->is_regular_file()) {
            std::ifstream in(path, std::ios::binary);
            files[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// A multiset keeps repeats: "<link>" can occur in both source and target, and a set would hide the
// loss of one of them.
std::multiset<std::string> contents_of(const std::map<std::string, std::string>& files) {
    std::multiset<std::string> contents;
    for (const auto& [path, content] : files) {
        contents.insert(content);
    }
    return contents;
}

using OddTreePropertyTest = TempDirTest;

// Names that are no UTF-8, with backslashes and line breaks, links to files and a pipe, sorted
// into the same or another file system: nothing lost, changed or replaced, no partial files,
// and every record accounted for.
TEST_F(OddTreePropertyTest, OddTreesKeepEveryPromise) {
    std::mt19937 rng(4242);
    const std::vector<std::string> stems = {
        "a\xff", "a\xfe", "back\\slash", "line\nbreak", "\xe6\x95\xb0\xe6\x8d\xae", "x y"};
    const std::vector<std::string> exts = {".txt", ".jpg", "", ".TXT", ".mp3"};
    QTemporaryDir other(QStringLiteral("/dev/shm/ordvale-test-XXXXXX"));
    for (int round = 0; round < 24; ++round) {
        const std::string base = path(QStringLiteral("r%1").arg(round)).toStdString();
        const std::string source = base + "/src";
        std::filesystem::create_directories(source + "/sub");
        int counter = 0;
        const int count = 4 + static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) {
            const std::string folder = rng() % 3 == 0 ? source + "/sub/" : source + "/";
            const std::string name = stems[rng() % stems.size()] + exts[rng() % exts.size()];
            std::ofstream(folder + name, std::ios::binary) << "content " << ++counter << round;
        }
        std::filesystem::create_symlink(source + "/sub", source + "/link-to-folder");
        if (rng() % 2 == 0) {
            ::mkfifo((source + "/pipe.txt").c_str(), 0600);
        }
        const bool move = rng() % 2 == 0;
        const bool cross = other.isValid() && rng() % 2 == 0;
        const std::string target =
            cross ? other.path().toStdString() + "/r" + std::to_string(round) : base + "/dst";
        std::filesystem::create_directories(target + "/文档");
        std::ofstream(target + "/文档/a\xff.txt", std::ios::binary) << "stood there " << round;
        std::filesystem::create_symlink(source + "/sub", target + "/文档/x y.txt");  // a link

        TestEngine classifier;
        const QList<FileItem> files = classifier.list(QString::fromStdString(source), true);
        const auto before_source = raw_snapshot(source);
        const auto before_target = raw_snapshot(target);
        const ClassificationResult result =
            classifier.run(files, {QString::fromStdString(target)},
                           RunOptions{move ? SortMode::move : SortMode::copy});
        const auto after_source = raw_snapshot(source);
        const auto after_target = raw_snapshot(target);

        EXPECT_EQ(result.success_count + result.fail_count + result.skipped_count, files.size());
        EXPECT_EQ(result.details.size(), files.size());
        for (const auto& [relative, content] : before_target) {
            EXPECT_EQ(after_target.at(relative), content) << "replaced: " << relative;
        }
        for (const auto& [relative, content] : after_target) {
            EXPECT_EQ(relative.find(".ordvale-"), std::string::npos) << "partial: " << relative;
        }
        // Every content is still there, once per file; copies add one per success.
        std::multiset<std::string> before = contents_of(before_source);
        for (const std::string& content : contents_of(before_target)) {
            before.insert(content);
        }
        std::multiset<std::string> after = contents_of(after_source);
        for (const std::string& content : contents_of(after_target)) {
            after.insert(content);
        }
        for (const std::string& content : before) {
            EXPECT_GE(after.count(content), before.count(content)) << "lost: " << content;
        }
        if (!move) {
            EXPECT_EQ(after_source, before_source) << "a copy leaves its sources alone";
        }
    }
}

}  // namespace

#endif
