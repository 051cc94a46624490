#pragma once

#include <functional>

#include "model/classification_result.h"
#include "model/progress.h"

struct JournalContents;
class UndoSession;

// Undoes one run from its journal, last placed file first. A file is moved back or a copy
// deleted only where the file system proves it is what the run left: the same file, unchanged,
// and (for a copy) its source unchanged too; only paths below the run's folders are acted on.
// What is done, or can never be done, is marked in the journal; failures are left to try again.
ClassificationResult undo_run(const JournalContents& journal, UndoSession& session,
                              const ClassifyProgress& progress,
                              const std::function<bool()>& should_stop);
