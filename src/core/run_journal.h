#pragma once

#include "file_classifier.h"
#include "native_path.h"

// The journal of one sorting run, written ahead of every file it touches.
class RunJournal {
  public:
    virtual ~RunJournal() = default;
    // Before a file is placed at target.
    virtual void record_attempt(const FileItem& item, const NativePath& source,
                                const NativePath& target) = 0;
    // A category folder the run made.
    virtual void note_folder(const NativePath& folder) = 0;
    // The run's end: all files handled, or stopped before its last file.
    virtual void finish(bool stopped) = 0;
    // Whether some entry could not be written (the disk is full, say).
    virtual bool failed() const { return false; }
};
