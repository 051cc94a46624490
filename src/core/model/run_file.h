#pragma once

#include <QString>

// One file of a kept run and what became of it since.
struct RunFile {
    enum class State {  // in the order a run's files are listed by
        placed,         // where the run put it
        undone,         // an undo put it back
        copy_deleted,   // an undo removed the run's copy
        not_undone,     // an undo could not put it back (reason): it may try again
        copy_kept,      // an undo kept the run's copy (reason)
        not_placed,     // the run did not place it (it failed, or was stopped)
    };
    QString source;  // where it came from
    QString target;  // where the run placed it (or meant to)
    State state = State::placed;
    QString reason = {};  // why an undo left it
};
