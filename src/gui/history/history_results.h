#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "core/model/run_file.h"
#include "core/model/run_summary.h"
#include "core/model/undo_plan.h"
#include "core/model/undone_run.h"

// What the history page's work brings back: the kept runs after it, and the undo's result or a
// run's files where that was the work.
struct HistoryDone {
    std::vector<RunSummary> runs;
    std::optional<RunSummary> undoable;  // the newest run an undo would take back
    std::optional<UndoPlan> plan;        // an undo looked at before its question
    std::optional<std::vector<UndoneRun>> undone;
    std::optional<std::vector<RunFile>> files;
    QString error;  // why the undo or the files could not be had; empty otherwise
};
