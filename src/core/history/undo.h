#pragma once

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/file_ops.h"
#include "model/classification_result.h"
#include "model/progress.h"
#include "model/run_file.h"
#include "platform/native_path.h"

struct JournalContents;
class UndoSession;

// Undoes one run from its journal, last placed file first. A file is moved back or a copy
// deleted only where the file system proves it is what the run left: the same file, unchanged,
// and (for a copy) its source unchanged too; only paths below the run's folders are acted on.
// What is done, or can never be done, is marked in the journal; failures are left to try again.
// returned: the files undos of later runs moved back to where this run placed them, as they
// left them there (a move changes a file's change time, and the program's own moves are no
// change of the user's).
// chosen: by entry, those the undo takes back (whole companion groups); empty: every entry.
using ReturnedFiles = std::unordered_map<NativePath, FileIdentity>;
using ChosenEntries = std::vector<bool>;
ClassificationResult undo_run(const JournalContents& journal, UndoSession& session,
                              const ClassifyProgress& progress,
                              const std::function<bool()>& should_stop,
                              const ReturnedFiles& returned = {}, const ChosenEntries& chosen = {});

// What the undos of later runs will have done by the time an undo of an earlier run acts, as a
// look at them foresees it: the places they empty, and the files they bring back (the program's
// own moves, as a later undo notes them).
struct Foreseen {
    std::unordered_set<NativePath> emptied;
    ReturnedFiles brought;
};

// What an undo of the run would do now, without doing it: the files it would put back (or
// whose copies it would delete), and those it would leave, with why. foreseen: what the undos
// taken first (later runs) will have done; what this one would do is added to it.
struct UndoLook {
    int ready = 0;
    std::vector<RunFile> blocked;
};
UndoLook look_at_undo(const JournalContents& journal, Foreseen& foreseen,
                      const ReturnedFiles& returned = {}, const ChosenEntries& chosen = {});

// The entries given with their companion groups: the files of those groups go together.
void add_companions(const JournalContents& journal, ChosenEntries& chosen);
