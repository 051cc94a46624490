#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "core/model/classification_result.h"
#include "core/model/duplicates.h"
#include "core/model/file_item.h"
#include "core/model/run_file.h"
#include "core/model/similar.h"
#include "core/scan/destinations.h"
#include "gui/tables/file_table_model.h"

class QDialog;
class QWidget;

// The lines of "整理计划": every scanned file with where below the target the run would put it
// now (the plan's clash names included), or why it is left where it is; files left out are
// unticked. decided: why each file goes where it goes (one per record), for "依据" and "日期".
std::vector<FileRow> plan_rows(const QList<FileItem>& files, const ClassificationResult& plan,
                               DuplicateChoice duplicates, const QSet<QString>& left_out,
                               const std::vector<Decided>& decided = {},
                               SimilarChoice similar = SimilarChoice::off);
// The lines of a run's or an undo's result, failures first, then skipped files.
// files: the run's records, for the folder each went into; target: the run's target folder
// (empty for an undo, whose files went back where they were).
// words: the states of failed, skipped and successful files, as RESULT_GROUPS has them.
std::vector<FileRow> result_rows(const ClassificationResult& result, const QString& target,
                                 const QList<FileItem>& files = {}, const QStringList& words = {});
// The lines of a kept run's files and what became of them.
std::vector<FileRow> run_file_rows(const std::vector<RunFile>& files);

// The filter's choices of each table beyond "全部", in the order of the rows' groups.
inline const QStringList PLAN_GROUPS = {QStringLiteral("将整理"), QStringLiteral("跳过"),
                                        QStringLiteral("重复")};
// Rows of the records "整理计划" left out of a run, 已排除, among the skipped ones.
void append_left_out_rows(std::vector<FileRow>& rows, const QList<FileItem>& left_out);
inline const QStringList RESULT_GROUPS = {QStringLiteral("失败"), QStringLiteral("跳过"),
                                          QStringLiteral("成功")};
// The same for an undo: what could not go back is not a file skipped.
inline const QStringList UNDO_RESULT_GROUPS = {QStringLiteral("失败"), QStringLiteral("未能撤销"),
                                               QStringLiteral("已撤销")};
// In the order of RunFile::State.
inline const QStringList RUN_FILE_GROUPS = {
    QStringLiteral("已整理"),   QStringLiteral("已撤销"),   QStringLiteral("已删除副本"),
    QStringLiteral("未能撤销"), QStringLiteral("保留副本"), QStringLiteral("未整理")};

// "整理计划": a table of the rows with a filter by name, sorting by each column, check boxes,
// "全选"/"全不选" (the rows the filter shows), "确定"/"取消". "确定" gives the keys of the
// unticked rows.
// show_similar, where given: "📋 查看相似照片" closes the plan and shows the similar photos' sets.
QDialog* show_plan_window(QWidget* opener, std::vector<FileRow> rows,
                          std::function<void(const QSet<QString>& left_out)> on_ok,
                          std::function<void()> show_similar = {});

// What can be done with the rows chosen in a results window: its button's words and object
// name, and the work, given the chosen rows by their index in the rows shown.
struct RowAction {
    QString text;
    QString name;
    std::function<void(const std::vector<int>& rows)> act;
};

// A table of a run's files with a filter by name and one by group ("全部" and the groups). With
// an action, rows can be chosen (Shift, Ctrl, "全选") and its button acts on them.
QDialog* show_results_window(QWidget* opener, const QString& title, std::vector<FileRow> rows,
                             const QStringList& groups, const RowAction& action = {});
