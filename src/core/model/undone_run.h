#pragma once

#include "model/classification_result.h"
#include "model/run_summary.h"

// One run an undo took back, as it stood before, and what became of its files.
struct UndoneRun {
    RunSummary run;
    ClassificationResult result;
};
