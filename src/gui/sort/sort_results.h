#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "core/model/classification_result.h"
#include "core/model/file_item.h"
#include "core/model/run_summary.h"
#include "core/model/scan_report.h"
#include "core/model/undo_plan.h"
#include "core/model/undone_run.h"
#include "gui/sort/preview.h"
#include "gui/sort/similar_window.h"
#include "gui/tables/file_table_model.h"

// What the sorting page's work brings back to the window's thread, as what its
// WorkJob hands on. The worker reads the history after the work too (after a large run that
// takes a while), so the undo button needs no read on the window's thread.

struct ScanDone {
    QList<FileItem> files;
    Preview preview;
    ScanReport report;
    bool stopped = false;
    bool keep_folders = false;  // the records' destinations keep their subfolders
    // The target folder the records' duplicates were looked for against; nothing when they
    // were not.
    std::optional<QString> duplicates_target;
    bool similar_marked = false;  // similar photos were looked for
    std::optional<RunSummary> undoable;
    QSet<QString> left_out;  // the records the plan had left out before the rescan
    // Subfolders of a folder scanned without its subfolders that held no file (at most
    // SUBFOLDERS_COUNTED); 0 otherwise.
    int subfolders = 0;
};

struct RunDone {
    ClassificationResult result{0, 0, 0, 0, {}};
    std::optional<RunSummary> undoable;
};

// What a run will do, counted before the question that asks for it: the records as the run
// takes them (their duplicates marked where they had to be found first).
struct RunQuestion {
    QList<FileItem> records;
    bool duplicates_found = false;
    bool similar_found = false;
    int placing = 0;   // files the run will move or copy
    int renaming = 0;  // of those, files that take another name
    int trashing = 0;  // duplicates the run will put into the system's trash
    bool stopped = false;
};

// The sets of similar photos with their thumbnails, for "相似照片".
struct SimilarDone {
    std::vector<SimilarCardSet> sets;
    std::optional<RunSummary> undoable;
};

// The plan's lines for "整理计划".
struct PlanDone {
    std::vector<FileRow> rows;
    std::optional<RunSummary> undoable;
};

// An undo of the sorting page: looked at before its question, or done; or why it cannot be.
struct UndoDone {
    std::optional<UndoPlan> plan;
    std::optional<std::vector<UndoneRun>> undone;
    QString error;
    std::optional<RunSummary> undoable;
};

// The newest run an undo would take back, as read when the page first shows.
struct UndoableDone {
    std::optional<RunSummary> undoable;
};
