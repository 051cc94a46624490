#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "core/model/classification_result.h"
#include "core/model/undo_plan.h"
#include "core/model/undone_run.h"
#include "gui/tables/result_dialog.h"

class QDialog;
class QWidget;

// "确定要撤销 #{n}（{time}）的整理吗？", what the undo does now, counted ("{n} 个文件将移回原位置，
// {m} 个无法撤销"), the later runs it takes back first ("#{m} 之后又移动了其中 {k} 个文件，将先撤销
// #{m}"), and who made the run from where to where.
QString undo_question(const UndoPlan& plan);

// Asks that question; "查看" (where some files cannot go back) lists them and why. on_yes gets
// the numbers of the later runs the question named, which the undo may take back and no others.
QDialog* ask_undo(QWidget* opener, const UndoPlan& plan,
                  const std::function<void(const std::vector<int>& later)>& on_yes);

// An undo of run id as its result window shows it: the files of every run it took back in one
// result, under the heading the question's counts foretold, naming the later runs undone first:
//   "↩️ 撤销 #{n}：{a} 个已移回，{b} 个未能撤销"
//   "⏹ 撤销 #{n} 已停止：…"
// Each file's line says where it went back to; what could not go back is "未能撤销", never
// skipped.
struct UndoShown {
    ClassificationResult result;
    QString heading;
    // The heading as a status line says it (without its mark).
    QString line;
    ResultWindowSpec window() const;
};
UndoShown undo_shown(const std::vector<UndoneRun>& undone, int id);
