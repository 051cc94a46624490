#include "gui/work/work_job.h"

#include <QThread>
#include <QThreadPool>

#include <exception>
#include <utility>

#include "core/platform/console.h"

namespace {

constexpr int FRAME_MS = 16;

std::atomic<int>& active_jobs() {
    static std::atomic<int> count = 0;
    return count;
}

}  // namespace

void release_on_worker(std::function<void()> holder) {
    QThreadPool::globalInstance()->start(std::move(holder));
}

WorkJob::WorkJob(QObject* parent) : QObject(parent) {}

WorkJob::~WorkJob() {
    // The owner ends work before it goes (the window asks to stop and waits for finished); a job
    // destroyed anyway must not leave a thread running over freed memory, nor wait for work
    // nobody will see the end of.
    if (thread != nullptr) {
        stop.request_stop();
        thread->wait();  // the thread object itself goes with its parent, this job
        --active_jobs();
    }
}

int WorkJob::active() {
    return active_jobs().load();
}

bool WorkJob::start(Task work) {
    if (thread != nullptr) {
        return false;  // two workers would write one result
    }
    stop = std::stop_source();
    token = stop.get_token();
    error.clear();
    task = std::move(work);
    last_report.invalidate();
    ++active_jobs();
    thread = QThread::create([this] {
        try {
            task.run(*this);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        } catch (...) {
            error = QStringLiteral("未知错误");
        }
    });
    thread->setParent(this);
    // QThread::finished comes from the worker; handled on this object's (the window's) thread.
    connect(thread, &QThread::finished, this, &WorkJob::on_thread_done, Qt::QueuedConnection);
    thread->start();
    return true;
}

void WorkJob::wait() {
    if (thread != nullptr) {
        thread->wait();
    }
}

void WorkJob::report(int current, int total, const QString& text, bool final_report) {
    if (final_report || !last_report.isValid() || last_report.elapsed() >= FRAME_MS) {
        last_report.start();
        QMetaObject::invokeMethod(
            this, [this, current, total, text] { Q_EMIT progress(current, total, text); },
            Qt::QueuedConnection);
    }
    if (on_report) {
        on_report(current, total);
    }
}

void WorkJob::on_thread_done() {
    thread->wait();
    thread->deleteLater();
    thread = nullptr;
    if (!error.isEmpty()) {
        print_line(QStringLiteral("操作失败: %1").arg(error));
    }
    // The result may start the next piece of work, which takes the task's place.
    const Task done = std::exchange(task, Task{});
    done.hand_on(error);
    --active_jobs();
}
