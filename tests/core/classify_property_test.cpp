// Sorting random trees must never lose, change or replace a file, whatever clashes it meets.
#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <random>

#include "core/file_classifier.h"
#include "support/temp_dir.h"

namespace {

class ClassifyPropertyTest : public TempDirTest {
  protected:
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
        FileClassifier classifier;
        const QList<FileItem> files = classifier.scan_files(path(base + "/src"), rng() % 2 == 0);
        for (const FileItem& item : files) {
            if (rng() % 8 == 0) {
                QFile::remove(item.path);
            }
        }
        const QHash<QString, QByteArray> before = snapshot();
        const bool move = rng() % 2 == 0;
        const ClassificationResult result =
            classifier.classify_files(files, target, move ? "move" : "copy");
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
