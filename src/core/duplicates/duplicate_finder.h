#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "model/file_item.h"
#include "model/progress.h"
#include "platform/native_path.h"

// Where duplicates are looked for besides among the records themselves.
struct DuplicateSearch {
    // The target folder: a record that repeats a file already in its destination folder below it
    // is a duplicate of that file. Empty: only the records are compared.
    NativePath target = {};
    std::function<bool()> should_stop = {};
    ScanProgress progress = {};  // files read so far, of those that share a size with another
};

// Marks each record whose bytes repeat another file's (duplicate_of), after clearing older marks.
// A record that repeats a file already in its destination folder repeats that file. Among the
// other records of one content, the oldest by modification time is kept (then the shorter name,
// then the first scanned) and the rest repeat it. Only files that share a size are read; a match
// is confirmed byte by byte. Empty files, files a run leaves alone and one file under two names
// are never duplicates. Returns false when stopped (then no record is marked).
bool find_duplicates(QList<FileItem>& files, const DuplicateSearch& search);
