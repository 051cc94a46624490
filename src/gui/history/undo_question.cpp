#include "gui/history/undo_question.h"

#include <QDialog>
#include <QStringList>

#include "core/history/history.h"
#include "gui/tables/plan_view.h"
#include "gui/widgets/dialogs.h"

QString undo_question(const UndoPlan& plan) {
    QStringList lines = {QStringLiteral("确定要撤销 %1（%2）的整理吗？")
                             .arg(run_number_text(plan.run.id), run_time(plan.run)),
                         undo_count_text(plan)};
    for (const LaterRun& later : plan.later) {
        lines.append(QStringLiteral("%1，将先撤销 %2")
                         .arg(later_run_text(later), run_number_text(later.id)));
    }
    lines.append(run_line(plan.run));
    return lines.join(QLatin1Char('\n'));
}

QDialog* ask_undo(QWidget* opener, const UndoPlan& plan,
                  const std::function<void(const std::vector<int>& later)>& on_yes) {
    std::vector<int> later;
    for (const LaterRun& run : plan.later) {
        later.push_back(run.id);
    }
    ConfirmationSpec question{QStringLiteral("确认撤销"), undo_question(plan),
                              QStringLiteral("确定撤销")};
    if (!plan.blocked.empty()) {
        question.extra_text = QStringLiteral("查看");
        question.on_extra = [opener, id = plan.run.id, blocked = plan.blocked] {
            QDialog* list = show_results_window(
                opener, QStringLiteral("无法撤销的文件 - %1").arg(run_number_text(id)),
                run_file_rows(blocked), RUN_FILE_GROUPS);
            list->setObjectName(QStringLiteral("blocked_files_dialog"));
        };
    }
    QDialog* window = show_confirmation(opener, question, [on_yes, later](QDialog* confirm_window) {
        confirm_window->close();
        on_yes(later);
    });
    window->setObjectName(QStringLiteral("confirm_undo_dialog"));
    return window;
}

UndoShown undo_shown(const std::vector<UndoneRun>& undone, int id) {
    UndoShown shown{ClassificationResult{0, 0, 0, 0, {}}, {}};
    QStringList first;
    for (const UndoneRun& run : undone) {
        const ClassificationResult& part = run.result;
        shown.result.success_count += part.success_count;
        shown.result.fail_count += part.fail_count;
        shown.result.skipped_count += part.skipped_count;
        shown.result.total_size += part.total_size;
        shown.result.details.append(part.details);
        shown.result.stopped = shown.result.stopped || part.stopped;
        if (run.run.id != id) {
            first.append(run_number_text(run.run.id));
        }
    }
    const bool whole = !undone.empty() && undone.back().run.id == id;
    shown.heading = shown.result.stopped || !whole
                        ? QStringLiteral("⏹ 撤销 %1 已停止").arg(run_number_text(id))
                        : QStringLiteral("↩️ 撤销 %1 完成").arg(run_number_text(id));
    if (!first.isEmpty()) {
        shown.heading += QStringLiteral("（先撤销了 %1）").arg(first.join(QStringLiteral("、")));
    }
    return shown;
}
