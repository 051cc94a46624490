#pragma once

#include <QList>
#include <QVariant>

#include <optional>

#include "core/model/classification_result.h"
#include "core/model/file_item.h"
#include "core/model/run_summary.h"
#include "core/model/scan_report.h"
#include "core/watch/watch_file.h"
#include "preview.h"

// What the sorting page's work brings back to the window's thread, as the value of
// WorkJob::finished. The worker reads the history after the work too (after a large run that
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
    std::optional<RunSummary> undoable;
};

struct RunDone {
    ClassificationResult result{0, 0, 0, 0, {}};
    std::optional<RunSummary> undoable;
};

// What a folder about to be watched holds: the files a batch would take, and the folder with
// them left alone (when it holds few enough to remember).
struct FolderCount {
    int existing = 0;
    std::optional<WatchedFolder> only_new;
};

Q_DECLARE_METATYPE(ScanDone)
Q_DECLARE_METATYPE(FolderCount)
Q_DECLARE_METATYPE(RunDone)
