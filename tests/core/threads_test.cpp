// The engine used as the window uses it: a scan, run or undo on a worker thread while the thread
// that made the engine changes the rules and asks for a stop. ThreadSanitizer judges these.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>

#include "core/history/history.h"
#include "core/scan/file_type.h"
#include "support/engine.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using EngineThreads = TempDirTest;

// A worker as the window has one: a QThread (Qt keeps per-thread data for its own threads; a
// std::thread using Qt crashed at its end on Windows).
template <typename Fn>
std::unique_ptr<QThread> start_worker(Fn&& fn) {
    std::unique_ptr<QThread> thread(QThread::create(std::forward<Fn>(fn)));
    thread->start();
    return thread;
}

TEST_F(EngineThreads, RuleChangesDuringAScanOnAWorkerCountFromTheNextFile) {
    for (int i = 0; i < 3000; ++i) {
        write_file(QStringLiteral("d/f%1.qqq").arg(i));
    }
    TestEngine classifier;
    std::atomic<bool> at_100 = false;
    std::atomic<bool> changed = false;
    QList<FileItem> files;
    const auto worker = start_worker([&] {
        files = classifier.list(path("d"), true, [&](int current, int) {
            if (current == 100) {  // the scan waits here until the rule has changed
                at_100 = true;
                while (!changed) {
                    std::this_thread::yield();
                }
            }
        });
    });
    while (!at_100) {
        std::this_thread::yield();
    }
    // On the thread that made the engine.
    EXPECT_TRUE(classifier.rules.add_custom_rule(".qqq", "新"));
    changed = true;
    worker->wait();
    ASSERT_EQ(files.size(), 3000);
    const auto news = std::count_if(files.begin(), files.end(),
                                    [](const FileItem& f) { return f.category == "新"; });
    EXPECT_EQ(news, 2900) << "the first 100 keep the old category, the rest take the new one";
}

TEST_F(EngineThreads, StopFromAnotherThreadEndsARunAndItsUndo) {
    for (int i = 0; i < 400; ++i) {
        write_file(QStringLiteral("d/f%1.txt").arg(i));
    }
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("d"), false);
    std::atomic<int> reached = 0;
    ClassificationResult result{0, 0, 0, 0, {}};
    const auto worker = start_worker([&] {
        result =
            classifier.run(files, {path("d")}, RunOptions{}, [&](int current, int, const QString&) {
                reached = current;
                while (current == 50 && !classifier.stop.stop_requested()) {
                    std::this_thread::yield();
                }
            });
    });
    while (reached.load() < 50) {
        std::this_thread::yield();
    }
    classifier.stop.request_stop();
    worker->wait();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.success_count, 50);

    classifier.stop = std::stop_source();  // the undo is a job of its own
    const auto undo = start_worker(
        [&] { result = classifier.history.undo_latest({}, classifier.should_stop()); });
    undo->wait();
    EXPECT_EQ(QDir(path("d")).entryList(QDir::Files).size(), 400);
}

// A job of two steps (the duplicate search, then the run) stopped between them: the job's stop
// reaches the run.
TEST_F(EngineThreads, AJobsStopReachesEveryStepOfIt) {
    for (int i = 0; i < 20; ++i) {
        write_file(QStringLiteral("d/same%1.txt").arg(i), "the same bytes");
    }
    TestEngine classifier;
    QList<FileItem> files = classifier.list(path("d"), false);
    std::atomic<bool> searched = false;
    std::atomic<bool> stopped = false;
    ClassificationResult result{0, 0, 0, 0, {}};
    const auto worker = start_worker([&] {
        ASSERT_TRUE(classifier.find_duplicates(files, path("t")));
        searched = true;
        while (!stopped.load()) {
            std::this_thread::yield();
        }
        result = classifier.run(files, {path("t")});
    });
    while (!searched.load()) {
        std::this_thread::yield();
    }
    classifier.stop.request_stop();  // the stop button, between the two steps
    stopped = true;
    worker->wait();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.success_count, 0);
    EXPECT_EQ(QDir(path("d")).entryList(QDir::Files).size(), 20);
}

// The child's side of AProcessWhoseWorkerSortedAndUndidExits.
TEST(EngineThreadsChild, SortsAndUndoesOnAWorker) {
    const QString root = qEnvironmentVariable("ORDVALE_WORKER_ROOT");
    if (root.isEmpty()) {
        GTEST_SKIP() << "runs only as the child process of AProcessWhoseWorkerSortedAndUndidExits";
    }
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);  // as in the program: Qt's threads know their app
    TestEngine classifier(root + "/history");
    // Types by name and content, kinds and dates on the worker too; the table of types is loaded
    // first on this thread, as the window does.
    load_type_table();
    ConditionRule videos{"视频", "{分类}/{年}"};
    videos.kind = FileKind::video;
    EXPECT_TRUE(classifier.rules.set_condition_rules({videos}));
    const auto worker = start_worker([&] {
        const QList<FileItem> files = classifier.scan(root + "/d", ScanOptions{true, true}, {});
        classifier.run(files, {root + "/d"});
        classifier.history.latest_run();
        classifier.history.undo_latest({}, classifier.should_stop());
    });
    worker->wait();
    EXPECT_EQ(QDir(root + "/d").entryList(QDir::Files).size(), 23);
}

QString this_program() {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return QString::fromWCharArray(self);
#else
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#endif
}

// Per-thread data a worker leaves behind must not keep the process from ending: a mingw-w64
// build whose worker had used a QRegularExpression hung in its exit for good.
TEST_F(EngineThreads, AProcessWhoseWorkerSortedAndUndidExits) {
    for (int i = 0; i < 20; ++i) {
        write_file(QStringLiteral("d/f%1.%2").arg(i).arg(i % 2 == 0 ? "txt" : "jpg"));
    }
    write_file("d/notes", "plain text");
    write_file("d/drawing.psd", "8BPS");
    write_file("d/clip.mp4", "video");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORDVALE_WORKER_ROOT", root());
    child.setProcessEnvironment(environment);
    child.start(this_program(), {"--gtest_filter=EngineThreadsChild.*"});
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_TRUE(ended) << "the child did not exit within a minute";
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

}  // namespace
