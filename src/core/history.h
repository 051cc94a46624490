#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "file_classifier.h"
#include "run_journal.h"

enum class SortMode;

// What the history knows of one recorded sorting run.
struct RunSummary {
    QString journal;  // the journal file
    QDateTime started;
    bool move;
    int file_count;
    QString target_dir;
};

// The journals of the last sorting runs, one file per run in one folder, and the undo of the
// latest. A journal is written ahead of each file a run touches, so a run killed at any moment
// can still be undone; an undo is journaled as well and can be continued.
class History {
  public:
    explicit History(QString folder);

    static QString default_folder();  // "history" below the application's local data folder
    static constexpr int KEPT_RUNS = 20;

    // Starts the journal of a new run; nothing when it cannot be written.
    std::unique_ptr<RunJournal> begin_run(SortMode mode, const QString& target_dir);

    // The most recent run that has not been undone.
    std::optional<RunSummary> latest_run() const;

    // Undoes the most recent run; files it cannot put back are skipped with the reason.
    ClassificationResult undo_latest(const FileClassifier::ClassifyProgress& progress,
                                     const std::function<bool()>& should_stop);

  private:
    QString folder;
};
