#pragma once

#include <QString>

#include "model/run_summary.h"
#include "model/undo_plan.h"

// How a run is named and counted for people: the history page, the undo's question and result,
// the sorting page's last-run line and the command line all take their words from here.

// "手动", "自动" or "命令行".
QString run_kind_text(RunKind kind);
// "window", "watch" or "command_line", as the journal and the command line's JSON name it.
const char* run_kind_key(RunKind kind);

// "#{n} {yyyy-MM-dd HH:mm:ss} {移动|复制} {n} 个文件 → {target}", local time: a run as the undo
// button's tooltip and the sorting page's last-run line show it.
QString describe_run(const RunSummary& run);
// "{yyyy-MM-dd HH:mm:ss} {方式} {操作} {n} 个文件": a run as an undo names it.
QString run_heading(const RunSummary& run);
// "可撤销", "部分已撤销", "已撤销" or "进行中"; and as the command line's JSON names it.
QString run_state_text(RunState state);
const char* run_state_key(RunState state);
// "{n} 个文件将移回原位置" or "{n} 个副本将被删除", with "，{m} 个无法撤销" where some cannot.
QString undo_count_text(const UndoPlan& plan);
// "#{m} 之后又移动了其中 {k} 个文件": why an undo takes a later run back first.
QString later_run_text(const LaterRun& later);
// "{why}，将先撤销 #{m}（{n} 个文件将移回原位置）": a later run in the question, and what its
// undo does.
QString undo_first_text(const LaterRun& later);
// "{方式} · {文件夹} → {目标} · {n} 个文件": who made the run, from where to where, and the files
// an undo has still to deal with.
QString run_line(const RunSummary& run);
// The run's start in local time, "yyyy-MM-dd HH:mm:ss".
QString run_time(const RunSummary& run);
