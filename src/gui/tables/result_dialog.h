#pragma once

#include <QString>

#include <functional>

#include "core/model/classification_result.h"
#include "core/model/file_item.h"
#include "gui/tables/plan_view.h"

class QDialog;
class QWidget;

struct ResultWindowSpec {
    QString title;      // "分类结果", "撤销结果"
    QString heading;    // "✅ 分类完成", "⏹ 分类已停止", ...
    bool with_reasons;  // detail lines carry the message of failed and skipped files
    // Opens the run's target folder; the window offers "📂 打开目标文件夹" when set.
    std::function<void()> open_target = {};
    // The run's target and records, for the destinations of the whole result's table.
    QString target = {};
    QList<FileItem> files = {};
    // The records "整理计划" left out of the run: counted ("排除") and listed as 已排除.
    QList<FileItem> left_out = {};
    // The words of failed, skipped and successful files (counters, the whole table), and the
    // mark of a successful file's line.
    QStringList words = RESULT_GROUPS;
    QString success_mark = QStringLiteral("✅ ");
    QString skipped_mark = QStringLiteral("⏭️ ");
};

// The result window of a run or an undo, centred over the opener's window: heading, the three
// counters (成功, 失败, 跳过), the total size handled and the first twenty details (eight in
// sight at least); where there are more, "📋 查看全部结果" beside "关闭" opens the table of
// them all. Destroyed when closed.
QDialog* show_result_window(QWidget* opener, const ResultWindowSpec& options,
                            const ClassificationResult& result);
