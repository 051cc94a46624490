#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/detail_entry.h"
#include "model/result.h"

// What a sorting run (or an undo) did, file by file.
struct ClassificationResult {
    int success_count;
    int fail_count;
    int skipped_count;
    qint64 total_size;
    QList<DetailEntry> details;
    bool stopped = false;  // the run was stopped before its last file
    // Why the run never began (not_recorded: its journal could not be started, nothing was
    // touched) or stopped by itself before its last file (record_stopped: its journal failed;
    // run_stopped: its target folder went away); nothing when neither. Every front shows its
    // text.
    std::optional<Failure> failure = {};
    // The run's journal, where the history keeps one (a run that placed nothing keeps none),
    // and the run's number there ("#{n}"), 0 where none is kept.
    QString journal = {};
    int run_id = 0;
    // The folders a move removed once it left them empty (a plan: would remove), as shown.
    QStringList removed_folders = {};
};
