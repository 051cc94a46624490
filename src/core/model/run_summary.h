#pragma once

#include <QDateTime>
#include <QString>

#include "model/enum_words.h"

// Who made a run: the window, a watched folder or the command line. Journals written before
// runs had a kind count as the window's.
enum class RunKind { window, watch, command_line };

// As journals and the command line's JSON name them, and as the history shows them.
inline constexpr EnumWord<RunKind> RUN_KINDS[] = {
    {RunKind::window, "window", "手动"},
    {RunKind::watch, "watch", "自动"},
    {RunKind::command_line, "command_line", "命令行"},
};

// Where a kept run stands: every file still as it placed it, some or all taken back by undos,
// or still running (or being undone by another process).
enum class RunState { undoable, partly_undone, undone, in_progress };

inline constexpr EnumWord<RunState> RUN_STATES[] = {
    {RunState::undoable, "undoable", "可撤销"},
    {RunState::partly_undone, "partly_undone", "部分已撤销"},
    {RunState::undone, "undone", "已撤销"},
    {RunState::in_progress, "in_progress", "进行中"},
};

// What the history knows of one recorded sorting run.
struct RunSummary {
    QString journal;    // the journal file
    QDateTime started;  // UTC
    bool move = true;
    int file_count = 0;  // files an undo has still to deal with
    QString target_dir;
    RunKind kind = RunKind::window;
    QString source_dir = {};  // the folder every file of the run came from
    int placed_count = 0;     // files the run placed, undone since or not
    RunState state = RunState::undoable;
    int id = 0;               // the run's number in its history folder: "#{n}"
    bool renamed = false;     // some of its files took a name by template
    int removed_folders = 0;  // folders it removed once its moves left them empty
};

// "移动", "复制", "移动并重命名" or "复制并重命名": what a run did to its files.
inline QString run_operation_text(const RunSummary& run) {
    return (run.move ? QStringLiteral("移动") : QStringLiteral("复制")) +
           (run.renamed ? QStringLiteral("并重命名") : QString());
}

// "#{n}".
inline QString run_number_text(int id) {
    return QStringLiteral("#%1").arg(id);
}
