#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "model/clash_style.h"
#include "model/classification_result.h"
#include "model/duplicates.h"
#include "model/file_item.h"
#include "model/progress.h"
#include "model/result.h"
#include "model/similar.h"
#include "model/sort_mode.h"
#include "platform/native_path.h"

class RunJournal;
struct RuleIndex;

struct SortHooks {
    std::function<bool()> should_stop;  // asked after each file and during each copy
    RunJournal* journal = nullptr;      // told of each file before it is placed
    ByteProgress byte_progress;         // told as a copy goes
    bool dry_run = false;  // only work out where each file would go: nothing is made or placed
    // The target folder as the file system takes it, where its text does not give it back
    // exactly (a name that is no valid UTF-8); empty otherwise.
    NativePath target_native = {};
    // What becomes of records marked as duplicates. A run (not a dry run) first confirms each
    // mark byte by byte; a file that no longer repeats its kept file is sorted as any other.
    DuplicateChoice duplicates = DuplicateChoice::sort_as_usual;
    // What becomes of records marked as similar to a kept photo (a duplicate is a duplicate).
    SimilarChoice similar = SimilarChoice::off;
    ClashStyle clash = ClashStyle::number_suffix;  // the names a taken name gives way to
    // The rules the records were placed under, for the names templates give them (none: every
    // file keeps its name), and the moment ages and dates count from.
    std::shared_ptr<const RuleIndex> rules = {};
    qint64 now_ns = 0;
    // A move removes the folders below this one it leaves empty; empty: none.
    NativePath remove_empty_below = {};
    // The folder the records were scanned in: each file is reached from it folder by folder,
    // never through a link (the scan enters none). Empty: the records' deepest common folder.
    NativePath scanned_folder = {};
};

// Moves or copies each record's file into its category folder below target_dir, naming clashes
// in the hooks' style ("name_1.ext", "name_2.ext", ...) and never replacing anything. One detail
// entry per file handled; files after a stop are neither counted nor listed, nor is a copy a stop
// abandoned. A dry run tells the names the files would get at this moment, clash names included.
ClassificationResult sort_files(const QList<FileItem>& files, const QString& target_dir,
                                SortMode mode, const ClassifyProgress& progress,
                                const SortHooks& hooks);

// Why a run leaves a file where it is when its twin (the same bytes) already stands at its
// destination under its own name: a repeated run changes nothing.
inline const QString TWIN_THERE_TEXT = QStringLiteral("目标位置已有相同文件，已跳过");

// Whether a category folder name can be used on this system, or why not.
Result<void> check_folder_name(const QString& folder);
