#pragma once

#include <QString>

#include <vector>

#include "model/run_file.h"
#include "model/run_summary.h"

// A later run that moved files of an earlier one again: an undo of the earlier one takes it
// back first.
struct LaterRun {
    int id = 0;
    int files = 0;  // files of the earlier run it moved again
    QString journal;
    bool move = true;
    // What its own undo would do, as looked at: files it would put back (or copies it would
    // delete), and those it would leave.
    int ready = 0;
    int blocked = 0;
    // Where chosen files of the earlier run are undone: this run's entries that moved them on
    // (with their companion groups), which alone its undo takes back; empty: all of them.
    std::vector<int> entries = {};
};

// What an undo of a run would do, counted before it is asked for.
struct UndoPlan {
    RunSummary run;
    int ready = 0;                 // files that can go back now (or copies that can be deleted)
    std::vector<RunFile> blocked;  // files that cannot, with why
    std::vector<LaterRun> later;   // runs undone first, newest first
};
