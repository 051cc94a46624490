// The window's job: one piece of work at a time, a stop of its own, and a page that goes while
// its work runs waits for it before its engine goes.
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/model/file_item.h"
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
    const auto note = [&](const Result<QString>& result) { finished.append(result.value()); };
    ASSERT_TRUE(job.run_then(
        &job,
        [&go](WorkJob& running) {
            go.acquire();
            return running.stop_token().stop_requested() ? QStringLiteral("stopped")
                                                         : QStringLiteral("first");
        },
        note));
    EXPECT_FALSE(job.run_then(
        &job, [](WorkJob&) { return QStringLiteral("second"); }, note));
    job.request_stop();
    go.release();
    wait_for_work();
    EXPECT_EQ(finished, QStringList({"stopped"})) << "the first work only, and it saw its stop";

    ASSERT_TRUE(job.run_then(
        &job,
        [](WorkJob& running) {
            return running.stop_token().stop_requested() ? QStringLiteral("stopped")
                                                         : QStringLiteral("fresh");
        },
        note));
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
        TestEngine engine;
        ASSERT_EQ(engine.run(engine.list(path("w")), {path("w")}, RunOptions{SortMode::move})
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
    bool handed_on = false;
    {
        WorkJob job(nullptr);
        ASSERT_TRUE(job.run_then(
            &job,
            [&](WorkJob& running) {
                started.release();
                // Only a stop ends it (a waiting condition with a stop token hangs on MinGW's
                // library, so the work looks for its stop as a long count does).
                while (!running.stop_token().stop_requested()) {
                    QThread::yieldCurrentThread();
                }
                saw_stop = true;
                return true;
            },
            [&](const Result<bool>&) { handed_on = true; }));
        started.acquire();
    }
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(handed_on) << "a job that went has nobody to hand its result to";
    EXPECT_EQ(WorkJob::active(), 0);
}

// What a context that goes before its work has ended would be given. Its callback writes into
// it: run after the context went, that is a use of freed memory (the sanitized build stops).
struct Receiver : QObject {
    QStringList got;
};

// A context destroyed while its work runs, or after the work returned but before the job handed
// the result on: the callback never runs, and the job ends its worker and takes new work.
TEST_F(WorkJobTest, AContextGoneBeforeTheResultComesNeverGetsIt) {
    enum class Gone { while_running, after_return };
    for (const Gone gone : {Gone::while_running, Gone::after_return}) {
        SCOPED_TRACE(gone == Gone::while_running ? "while running" : "after return");
        WorkJob job(nullptr);
        auto* receiver = new Receiver;
        QSemaphore go;
        std::atomic<bool> returned = false;
        ASSERT_TRUE(job.run_then(
            receiver,
            [&](WorkJob&) {
                go.acquire();
                returned = true;
                return QStringList({QStringLiteral("a"), QStringLiteral("b")});
            },
            [receiver](Result<QStringList> result) { receiver->got = std::move(*result); }));
        if (gone == Gone::while_running) {
            delete receiver;
            go.release();
        } else {
            go.release();
            job.wait();  // returned; its end waits, unhandled, on this thread
            EXPECT_TRUE(job.running());
            delete receiver;
        }
        wait_for_work();
        EXPECT_TRUE(returned);
        EXPECT_FALSE(job.running()) << "the worker has ended";

        Receiver next;
        ASSERT_TRUE(job.run_then(
            &next, [](WorkJob&) { return QStringList({QStringLiteral("next")}); },
            [&next](Result<QStringList> result) { next.got = std::move(*result); }));
        wait_for_work();
        EXPECT_EQ(next.got, QStringList({"next"}));
    }
}

// A context on a thread of its own gets the result there, whole, and what the work threw as a
// failure: the value crosses from the worker through the job's thread to the context's.
TEST_F(WorkJobTest, AContextOnAnotherThreadGetsTheResultOnItsOwnThread) {
    QThread other;
    other.start();
    auto* receiver = new Receiver;
    receiver->moveToThread(&other);
    WorkJob job(nullptr);
    struct Seen {
        QThread* thread = nullptr;
        QList<FileItem> records;
        QString failure;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Seen> seen;
    const auto note = [&](Seen one) {
        const std::lock_guard lock(mutex);
        seen.push_back(std::move(one));
        arrived.notify_all();
    };
    ASSERT_TRUE(job.run_then(
        receiver,
        [](WorkJob&) {
            QList<FileItem> records;
            for (int i = 0; i < 1000; ++i) {
                FileItem item;
                item.name = QStringLiteral("文件%1.txt").arg(i);
                item.size = i;
                records.append(item);
            }
            return records;
        },
        [&](Result<QList<FileItem>> result) {
            note({QThread::currentThread(), std::move(*result), {}});
        }));
    wait_for_work();
    ASSERT_TRUE(job.run_then(
        receiver, [](WorkJob&) -> QList<FileItem> { throw std::runtime_error("磁盘出错"); },
        [&](Result<QList<FileItem>> result) {
            note({QThread::currentThread(), {}, result ? QString() : result.error()});
        }));
    wait_for_work();
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return seen.size() == 2; });
    }
    EXPECT_EQ(seen[0].thread, &other);
    ASSERT_EQ(seen[0].records.size(), 1000);
    EXPECT_EQ(seen[0].records.last().name, "文件999.txt");
    EXPECT_EQ(seen[1].thread, &other);
    EXPECT_EQ(seen[1].failure, "磁盘出错");
    receiver->deleteLater();  // on its own thread, before that thread ends
    other.quit();
    other.wait();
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
