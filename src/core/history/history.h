#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "history/run_journal.h"
#include "history/run_texts.h"
#include "model/classification_result.h"
#include "model/progress.h"
#include "model/result.h"
#include "model/run_file.h"
#include "model/run_options.h"
#include "model/run_summary.h"
#include "model/sort_mode.h"
#include "model/undo_plan.h"
#include "model/undone_run.h"

struct JournalContents;

// Whether the run of that journal was undone whole (its journal has been retired).
bool run_undone(const QString& journal);
// The bytes of the files an undo of the run has still to deal with, as the run found them.
qint64 run_size(const RunSummary& run);

// The journals of the last sorting runs, one file per run in one folder, shared by every process
// of the program, and the undo of the latest. A journal is on disk ahead of each file a run
// touches, so a run killed (or cut off by a power cut) at any moment can still be undone; an
// undo is journaled as well and can be continued. Runs are named and ordered by UTC time and a
// sequence number; a run in progress, or one another process is undoing, is left alone.
class History {
  public:
    explicit History(QString folder);

    // "history" below the application's local data folder, unless another was set (tests give
    // each their own; empty goes back to the data folder's).
    static QString default_folder();
    static void set_default_folder(const QString& folder);
    // The folder of the journals.
    const QString& location() const { return folder; }
    // Runs of the window and the command line are kept apart from those of watched folders, so
    // that many small batches never push a large run out.
    static constexpr int KEPT_RUNS = 20;
    static constexpr int KEPT_WATCH_RUNS = 50;
    static constexpr int KEPT_WATCH_DAYS = 7;

    // Starts the journal of a new run, or says why it cannot be written. Every source lies
    // below source_dir, every target below target_dir. target_native: the target as the file
    // system takes it where the text does not give it back exactly; empty otherwise.
    Result<std::unique_ptr<RunJournal>> begin_run(const RunOptions& options,
                                                  const NativePath& source_dir,
                                                  const QString& target_dir,
                                                  RunKind kind = RunKind::window,
                                                  const NativePath& target_native = {});

    // Closes a run's journal; a run that placed no file leaves none. What the run wrote is
    // known: the next look at the history need not read it again while the file stays as it
    // was closed.
    void end_run(std::unique_ptr<RunJournal> journal, bool stopped);

    // The most recent run that is not in progress and has something left to undo.
    std::optional<RunSummary> latest_run() const;

    // The runs kept that have something left to undo, newest first (in progress ones left out).
    std::vector<RunSummary> kept_runs() const;

    // Undoes that run (after any later run that moved its files on). Files it cannot put back
    // are skipped with the reason and stay in the history for the next undo.
    ClassificationResult undo_latest(const ClassifyProgress& progress,
                                     const std::function<bool()>& should_stop);
    // The newest run with something left to undo, for an undo of "the latest"; says so where
    // the newest run is in progress or being undone ("最新的整理 #{n} 正在进行，未撤销任何整理").
    Result<std::optional<RunSummary>> newest_run() const;

    // The run of that number, whatever its state.
    std::optional<RunSummary> run_by_id(int id) const;
    // What an undo of run id would do now; or why it cannot start ("#{n} 已被撤销", "#{n}
    // 尚未完成",
    // "#{n} 正在被撤销", "找不到整理 #{n}").
    // files: only those of the run (and their companion groups), as it placed them: absolute,
    // or relative to its target folder; a folder stands for every file it placed below it
    // ("#{n} 未放置 {path}" for one it did not place). Later runs are then looked at, and undone,
    // for the files that moved those on alone.
    Result<UndoPlan> plan_undo(int id, const QStringList& files = {}) const;
    // Undoes run id, after the later runs that moved its files again (newest first); gives the
    // runs undone in that order. later: the later runs it may take back, by number; nothing for
    // any. Where others would be needed it undoes nothing and names them.
    Result<std::vector<UndoneRun>> undo_run(int id, const std::optional<std::vector<int>>& later,
                                            const ClassifyProgress& progress,
                                            const std::function<bool()>& should_stop,
                                            const QStringList& files = {});

    // Every run kept, newest first, whatever its state: runs undone whole (kept as many as
    // runs are) and runs in progress included.
    std::vector<RunSummary> all_runs() const;
    // The paths of every journal kept, of runs undone whole too, newest first.
    QStringList journal_paths() const;
    // The files of a run and what became of them, in the run's order.
    Result<std::vector<RunFile>> run_files(const QString& journal_path) const;
    // Undoes the run of that journal as undo_run does, taking no later run back; says why where
    // it cannot (in progress, being undone elsewhere, gone, unreadable, nothing left to undo,
    // later runs moved its files again).
    Result<ClassificationResult> undo(const QString& journal_path, const ClassifyProgress& progress,
                                      const std::function<bool()>& should_stop);

    // The number of the run this history started last; 0 before any.
    int last_started_id() const {
        const std::lock_guard lock(cache);
        return last_started ? last_started->id : 0;
    }

    // The clock runs are named by (tests set a fixed one).
    void set_clock(std::function<QDateTime()> utc_now) { clock = std::move(utc_now); }

  private:
    // The journals of runs (not undone whole, and undone whole) newest first, with their numbers.
    struct Listed {
        QString name;
        int id = 0;
    };
    std::vector<Listed> listed(bool with_undone = true) const;
    // Fills in the numbers of journals from before runs had one.
    void number_earlier(std::vector<Listed>& journals) const;
    QString path_of(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // The later kept runs that moved files of this one again, or placed files where it had
    // placed its own, newest first; or why they cannot be known ("#{n} 尚未完成": one still in
    // progress may move them).
    Result<std::vector<LaterRun>> later_runs(const JournalContents& journal, const QString& name,
                                             const std::vector<bool>& chosen = {}) const;
    // Why run id cannot be undone now; nothing when it can.
    std::optional<Failure> not_undoable(const RunSummary& run) const;
    // The files undos of later runs moved back to where this run placed them, as they left them.
    std::unordered_map<NativePath, FileIdentity> returned_to(const JournalContents& journal,
                                                             const QString& name) const;
    Result<std::vector<UndoneRun>> undo_listed(const RunSummary& run,
                                               const std::optional<std::vector<int>>& later,
                                               const ClassifyProgress& progress,
                                               const std::function<bool()>& should_stop,
                                               const QStringList& files = {});
    Result<ClassificationResult> undo_one(const QString& path, const ClassifyProgress& progress,
                                          const std::function<bool()>& should_stop,
                                          const std::vector<int>& entries = {});

    // Removes the journals of a kind beyond what is kept of it (of the names given, newest first).
    void trim(const QStringList& newest_first, RunKind kind) const;
    struct Known {
        RunSummary summary;
        qint64 size = -1;
        QDateTime modified;
    };
    std::optional<RunSummary> known_summary(const QString& path) const;
    // The run of a journal when it is not in progress and has something left to undo.
    std::optional<RunSummary> undoable_run(const QString& name) const;
    std::optional<RunSummary> listed_run(const QString& path) const;

    QString folder;
    std::function<QDateTime()> clock;
    // One history serves every page of the window, whose work runs on workers of their own.
    mutable std::mutex cache;                // guards the three below
    std::optional<RunSummary> last_started;  // the run this history started last
    RunKind started_kind{};                  // and whom it was made for
    std::optional<Known> last_ended;         // and how it left its journal
};
