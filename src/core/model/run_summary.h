#pragma once

#include <QDateTime>
#include <QString>

// Who made a run: the window, a watched folder or the command line. Journals written before
// runs had a kind count as the window's.
enum class RunKind { window, watch, command_line };

// What the history knows of one recorded sorting run.
struct RunSummary {
    QString journal;    // the journal file
    QDateTime started;  // UTC
    bool move = true;
    int file_count = 0;  // files an undo has still to deal with
    QString target_dir;
    RunKind kind = RunKind::window;
};
