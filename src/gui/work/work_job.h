#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <stop_token>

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
// at most one per frame (the last one always); finished follows once the work has returned, with
// what it returned as a value: no worker writes the fields of a page.
class WorkJob : public QObject {
    Q_OBJECT
  public:
    // The work, returning its result (a record of work_results.h); it may throw, the error text
    // then comes with finished.
    using Work = std::function<QVariant(WorkJob& job)>;

    explicit WorkJob(QObject* parent);
    ~WorkJob() override;

    // Starts the work on a new thread with a stop of its own. One piece of work at a time: while
    // one runs another is refused (false, nothing started).
    [[nodiscard]] bool start(Work work);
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

    // Jobs of this process that have started and whose finished has not been handled yet.
    static int active();

    // Test seam: called on the worker with every report, after it is passed on. A test can
    // hold the work at an exact point here until the window has acted.
    inline static std::function<void(int current, int total)> on_report;

  Q_SIGNALS:
    void progress(int current, int total, const QString& text);
    // error is empty when the work returned normally; result is what it returned.
    void finished(const QString& error, const QVariant& result);

  private:
    void on_thread_done();

    QThread* thread = nullptr;
    std::stop_source stop;  // a new one for each piece of work
    std::stop_token token;  // its token, set before the work starts and read by it
    // Written by the worker before it ends, read after.
    QString error;
    QVariant result;
    QElapsedTimer last_report;  // the worker's own
};
