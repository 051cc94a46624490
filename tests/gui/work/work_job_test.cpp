// The window's job: one piece of work at a time, a stop of its own, and a page that goes while
// its work runs waits for it before its engine goes.
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/file_classifier.h"
#include "gui/app/main_window.h"
#include "gui/history/history_page.h"
#include "gui/watch/watch_page.h"
#include "gui/work/work_job.h"
#include "support/engine.h"
#ifndef _WIN32
#include "support/fs_hooks.h"
#endif
#include "support/gui_test.h"

namespace {

class WorkJobTest : public GuiTest {
  protected:
    ~WorkJobTest() override { WorkJob::on_report = nullptr; }
};

// A second start while work runs is refused by the job: two workers would write one result.
TEST_F(WorkJobTest, ASecondStartWhileOneRunsIsRefusedAndItsStopReachesTheWork) {
    WorkJob job(nullptr);
    QSemaphore go;
    QStringList finished;
    QObject::connect(&job, &WorkJob::finished, &job, [&](const QString&, const QVariant& result) {
        finished.append(result.toString());
    });
    ASSERT_TRUE(job.start([&go](WorkJob& running) {
        go.acquire();
        return QVariant(running.stop_token().stop_requested() ? QStringLiteral("stopped")
                                                              : QStringLiteral("first"));
    }));
    EXPECT_FALSE(job.start([](WorkJob&) { return QVariant(QStringLiteral("second")); }));
    job.request_stop();
    go.release();
    wait_for_work();
    EXPECT_EQ(finished, QStringList({"stopped"})) << "the first work only, and it saw its stop";

    ASSERT_TRUE(job.start([](WorkJob& running) {
        return QVariant(running.stop_token().stop_requested() ? QStringLiteral("stopped")
                                                              : QStringLiteral("fresh"));
    }));
    wait_for_work();
    EXPECT_EQ(finished.last(), "fresh") << "each piece of work has a stop of its own";
}

// The history page goes while its undo runs on the worker: the page waits for the work (asked to
// stop) before the engine the work uses goes with the page.
TEST_F(WorkJobTest, AHistoryPageDestroyedWhileItsUndoRunsWaitsForItFirst) {
    // Enough files that the undo is still going when the page has gone.
    for (int i = 0; i < 300; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i));
    }
    {
        FileClassifier classifier;
        ASSERT_EQ(classifier.classify_files(classifier.scan_files(path("w")), path("w"), "move")
                      .success_count,
                  300);
    }
    History history(History::default_folder());
    auto* page = new HistoryPage(nullptr, history);
    page->show();
    wait_for_work();
    ASSERT_EQ(page->run_table->rowCount(), 1);
    page->run_table->selectRow(0);
    click(page->undo_selected_btn);  // counted on the worker, then asked
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    auto reached = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    WorkJob::on_report = [reached, go](int, int) {
        if (reached->available() == 0 && go->available() == 0) {
            reached->release();
            go->acquire();
        }
    };
    confirm->findChild<QPushButton*>("confirm_btn")->click();
    reached->acquire();  // the undo is at its first file
    go->release(100);
    delete page;  // while the undo goes on
    WorkJob::on_report = nullptr;
    wait_for_work();
    EXPECT_EQ(TestEngine().history.all_runs().size(), 1u) << "the journal is intact and readable";
}

// A job that goes while its work runs asks that work to stop before it waits: a work that only
// a stop ends (a count of a large folder) does not hold the window's end.
TEST_F(WorkJobTest, AJobThatGoesAsksItsWorkToStopFirst) {
    QSemaphore started;
    bool saw_stop = false;
    {
        WorkJob job(nullptr);
        ASSERT_TRUE(job.start([&](WorkJob& running) {
            started.release();
            // Only a stop ends it (a waiting condition with a stop token hangs on MinGW's
            // library, so the work looks for its stop as a long count does).
            while (!running.stop_token().stop_requested()) {
                QThread::yieldCurrentThread();
            }
            saw_stop = true;
            return QVariant();
        }));
        started.acquire();
    }
    EXPECT_TRUE(saw_stop);
}

#ifndef _WIN32
// The watch page counting the files of a folder about to be watched, when the window goes: the
// count is given up (held here in its listing until a stop comes).
TEST_F(WorkJobTest, TheWatchPageGoingWhileItCountsAFolderStopsTheCount) {
    mkdir("big");
    write_file("big/a.txt");
    WatchPage& watch = *window().watch_page();
    WorkJob* job = watch.findChild<WorkJob*>();
    ASSERT_NE(job, nullptr);
    auto counting = std::make_shared<QSemaphore>();
    fs_hooks::on_open_folder = [job, counting,
                                big = path("big").toStdString()](const std::string& folder) {
        if (folder == big) {
            counting->release();
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, job->stop_token(), [] { return false; });
        }
        return 0;
    };
    window().sidebar_button("watch")->click();
    watch.watch_entry->setText(path("big"));
    watch.add_watch_btn->click();  // click() would wait for the count
    counting->acquire();
    watch.end_work();  // as the window's end does: returns once the count has seen its stop
    fs_hooks::reset();
    EXPECT_TRUE(job->stop_token().stop_requested());
}
#endif

}  // namespace
