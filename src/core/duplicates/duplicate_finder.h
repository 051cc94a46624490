#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "model/duplicates.h"
#include "model/file_item.h"
#include "model/progress.h"
#include "platform/native_path.h"

// Where duplicates are looked for besides among the records themselves.
struct DuplicateSearch {
    // The target folder: a record that repeats a file already in its destination folder below it
    // is a duplicate of that file. Empty: only the records are compared.
    NativePath target = {};
    // Which of a set stays (with a target, kept: sorted also looks through the target's category
    // folders at any depth).
    KeepChoice keep = {};
    std::function<bool()> should_stop = {};
    ScanProgress progress = {};  // files read so far, of those that share a size with another
};

// Marks each record whose bytes repeat another file's (duplicate_of), after clearing older marks.
// A record that repeats a file already in its destination folder repeats that file (any sorted
// file, when the choice keeps what is sorted). Among the other records of one content, the one
// the choice keeps stays: the oldest by modification time (then the shorter name, then the first
// scanned), or the one inside the first listed folder that holds one (the oldest there), never
// made a duplicate; the rest repeat it. Only files that share a size are read; a match
// is confirmed byte by byte. Empty files, files a run leaves alone and one file under two names
// are never duplicates. Returns false when stopped (then no record is marked).
bool find_duplicates(QList<FileItem>& files, const DuplicateSearch& search);
