// The background watcher with real files, the system's change notices and real time.
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "gui/watch/watch_service.h"
#include "support/temp_dir.h"

namespace {

using WatchServiceTest = TempDirTest;

constexpr int PATIENCE_MS = 300 * 1000;  // Wine takes 90 s for the 10,000 files

TEST_F(WatchServiceTest, FilesWrittenSlowlyAreMovedOnlyOnceCompleteWithEveryByte) {
    mkdir("w");
    RuleStore rules{default_rules_file()};
    WatchService service(rules);
    int successes = 0;
    bool held_file_closed = false;
    bool moved_while_held = false;
    QObject::connect(&service, &WatchService::sorted, [&](const WatchBatch& batch) {
        const ClassificationResult& r = batch.result;
        successes += r.success_count;
        for (const DetailEntry& detail : r.details) {
            moved_while_held |= detail.file == "held.bin" && !held_file_closed;
        }
    });
    service.watch({{path("w"), {}, 1}});

    // One file held open by its writer the whole time and left untouched for longer than the
    // wait in the middle, one reopened for each piece with pauses shorter than the wait.
    QFile held(path("w/held.bin"));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    QByteArray held_bytes;
    QByteArray piece_bytes;
    int pieces = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        const QByteArray piece(4096, static_cast<char>('a' + pieces % 26));
        if (pieces < 3 || pieces >= 10) {
            held.write(piece);
            held.flush();
            held_bytes += piece;
        }
        QFile reopened(path("w/pieces.txt"));
        if (reopened.open(QIODevice::Append)) {
            reopened.write(piece);
            piece_bytes += piece;
        }
        if (++pieces == 12) {
            writer.stop();
            held.close();
            held_file_closed = true;
        }
    });
    writer.start(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return successes == 2; }, PATIENCE_MS));
    EXPECT_FALSE(moved_while_held);
    // No category lists ".bin": its content, plain text, makes it a document.
    EXPECT_EQ(read_file("w/文档/held.bin"), held_bytes);
    EXPECT_EQ(read_file("w/文档/pieces.txt"), piece_bytes);
    EXPECT_TRUE(QDir(path("w")).entryList(QDir::Files).isEmpty());
}

TEST_F(WatchServiceTest, TenThousandFilesDroppedAtOnceAreEachSortedOnce) {
    constexpr int COUNT = 10000;
    mkdir("w");
    for (int i = 0; i < COUNT; ++i) {
        write_file(QStringLiteral("staging/f%1.txt").arg(i), QByteArray::number(i));
    }
    RuleStore rules{default_rules_file()};
    WatchService service(rules);
    int successes = 0;
    int failures = 0;
    QObject::connect(&service, &WatchService::sorted, [&](const WatchBatch& batch) {
        const ClassificationResult& r = batch.result;
        successes += r.success_count;
        failures += r.fail_count + r.skipped_count;
    });
    service.watch({{path("w"), {}, 1}});
    for (int i = 0; i < COUNT; ++i) {
        const QString name = QStringLiteral("/f%1.txt").arg(i);
        ASSERT_TRUE(QDir().rename(path("staging") + name, path("w") + name));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return successes + failures >= COUNT; }, PATIENCE_MS))
        << successes << " sorted";
    EXPECT_EQ(successes, COUNT);
    EXPECT_EQ(failures, 0);
    const QStringList sorted = QDir(path("w/文档")).entryList(QDir::Files);
    EXPECT_EQ(sorted.size(), COUNT) << "each exactly once: no second copy under a clash name";
    EXPECT_EQ(read_file("w/文档/f1234.txt"), "1234");
}

// The watch sorts by the window's rules: an edit whose file could not be written is in force
// for the watch too.
TEST_F(WatchServiceTest, AnEditWhoseFileCouldNotBeWrittenIsTheWatchsRuleToo) {
    mkdir("w");
    mkdir("blocked.json");  // a folder where the rules file belongs
    RuleStore rules{path("blocked.json")};
    testing::internal::CaptureStdout();
    ASSERT_FALSE(rules.quick_add("设计", {".psd"}));
    testing::internal::GetCapturedStdout();
    WatchService service(rules);
    int sorted = 0;
    QObject::connect(&service, &WatchService::sorted,
                     [&](const WatchBatch& batch) { sorted += batch.result.success_count; });
    service.watch({{path("w"), {}, 1}});
    write_file("w/poster.psd");
    QTRY_COMPARE_WITH_TIMEOUT(sorted, 1, PATIENCE_MS);
    EXPECT_TRUE(exists("w/设计/poster.psd"));
}

// A batch whose journal cannot be started moves nothing, and the folder is paused naming why:
// sorting on would move files an undo could not reach.
TEST_F(WatchServiceTest, ABatchThatCannotBeRecordedPausesTheFolderNamingWhy) {
    mkdir("w");
    write_file("blocked", "a file where the history folder should be");
    History::set_default_folder(path("blocked"));
    RuleStore rules{default_rules_file()};
    WatchService service(rules);
    QStringList reasons;
    QObject::connect(&service, &WatchService::paused,
                     [&](const QString&, const QString& reason) { reasons.append(reason); });
    service.watch({{path("w"), {}, 1}});
    write_file("w/a.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, PATIENCE_MS));
    EXPECT_TRUE(reasons.first().startsWith("无法创建记录文件夹")) << reasons.first().toStdString();
    EXPECT_EQ(read_file("w/a.txt"), "x");
}

}  // namespace
