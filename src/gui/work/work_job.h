#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "core/model/result.h"

class QThread;

// Gives a value back on a pool thread: a million records take the window's thread a tenth of a
// second to free. What another holder still shares stays theirs.
void release_on_worker(std::function<void()> holder);

template <typename T>
void release_on_worker(T value) {
    release_on_worker(std::function<void()>([held = std::move(value)]() mutable { held = T(); }));
}

// Runs one piece of engine work on a worker thread of its own, so that the window's thread only
// starts it, shows its progress and takes input. Progress goes to the window by queued signals,
// at most one per frame (the last one always). What the work returned goes, typed, to the
// object that asked for it, on that object's thread: no worker writes the fields of a page, and
// an object gone by then gets nothing.
class WorkJob : public QObject {
    Q_OBJECT
  public:
    explicit WorkJob(QObject* parent);
    // Asks the work in progress to stop, then waits for it: what it returns is dropped.
    ~WorkJob() override;

    // Starts work(job) on a new thread with a stop of its own; once it has returned, done gets
    // a Result of what it returned (a failure where it threw) on context's thread. A context
    // destroyed before that never hears of it: done is dropped unrun. One piece of work at a
    // time: while one runs another is refused (false, nothing started).
    template <typename Work, typename Done>
    [[nodiscard]] bool run_then(QObject* context, Work work, Done done);
    bool running() const { return thread != nullptr; }

    // Asks the work in progress to stop; every step of it sees stop_token() stopped.
    void request_stop() { stop.request_stop(); }
    // The stop of the work in progress; read by the work on its worker.
    std::stop_token stop_token() const { return token; }
    // The same, asked as a question (for the history's undo).
    std::function<bool()> should_stop() const {
        return [stopped = token] { return stopped.stop_requested(); };
    }

    // From the worker: the work's progress. Reports closer together than a frame are dropped,
    // except a final one.
    void report(int current, int total, const QString& text, bool final_report = false);

    // Blocks until the work in progress, if any, has returned (for an owner about to go).
    void wait();

    // Jobs of this process that have started and whose result has not been handed on (or
    // dropped) yet.
    static int active();

    // Test seam: called on the worker with every report, after it is passed on. A test can
    // hold the work at an exact point here until the window has acted.
    inline static std::function<void(int current, int total)> on_report;

  Q_SIGNALS:
    void progress(int current, int total, const QString& text);

  private:
    // The typed work with its result's type taken away: run on the worker, then hand_on with
    // why it threw (empty when it returned) on this job's thread.
    struct Task {
        std::function<void(WorkJob&)> run;
        std::function<void(const QString& error)> hand_on;
    };
    bool start(Task task);
    void on_thread_done();

    QThread* thread = nullptr;
    std::stop_source stop;  // a new one for each piece of work
    std::stop_token token;  // its token, set before the work starts and read by it
    Task task;              // the work in progress
    // Written by the worker before it ends, read after.
    QString error;
    QElapsedTimer last_report;  // the worker's own
};

template <typename Work, typename Done>
bool WorkJob::run_then(QObject* context, Work work, Done done) {
    using Value = std::invoke_result_t<Work&, WorkJob&>;
    static_assert(std::is_invocable_v<Done&, Result<Value>>, "done takes the work's Result");
    // Written by the worker, read once it has ended (the thread's end orders the two).
    auto kept = std::make_shared<std::optional<Value>>();
    return start(
        Task{[kept, work = std::move(work)](WorkJob& job) mutable { kept->emplace(work(job)); },
             [kept, guard = QPointer<QObject>(context),
              done = std::move(done)](const QString& failure) mutable {
                 if (guard.isNull()) {
                     return;
                 }
                 Result<Value> result = failure.isEmpty()
                                            ? Result<Value>(std::move(**kept))
                                            : Result<Value>(Failure{FailureCode::system, failure});
                 kept.reset();
                 // Direct where the context lives on this thread; else queued into its thread,
                 // where a context destroyed meanwhile takes its queued calls with it.
                 QMetaObject::invokeMethod(
                     guard.data(),
                     [guard, done = std::move(done),
                      result = std::make_shared<Result<Value>>(std::move(result))]() mutable {
                         if (!guard.isNull()) {
                             done(std::move(*result));
                         }
                     },
                     Qt::AutoConnection);
             }});
}
