#include "gui/history/undo_question.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>

#include <algorithm>

#include "core/history/history.h"
#include "gui/tables/plan_view.h"
#include "gui/widgets/dialogs.h"

QString undo_question(const UndoPlan& plan) {
    QStringList lines = {QStringLiteral("确定要撤销 %1（%2）的整理吗？")
                             .arg(run_number_text(plan.run.id), run_time(plan.run)),
                         undo_count_text(plan)};
    for (const LaterRun& later : plan.later) {
        lines.append(undo_first_text(later));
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
    // Nothing can go back: the question only tells why, and offers nothing to confirm.
    const bool nothing =
        plan.ready == 0 && std::all_of(plan.later.begin(), plan.later.end(),
                                       [](const LaterRun& later) { return later.ready == 0; });
    if (nothing) {
        question.cancel_text = QStringLiteral("关闭");
    }
    QDialog* window = show_confirmation(opener, question, [on_yes, later](QDialog* confirm_window) {
        confirm_window->close();
        on_yes(later);
    });
    window->setObjectName(QStringLiteral("confirm_undo_dialog"));
    if (nothing) {
        window->findChild<QPushButton*>(QStringLiteral("confirm_btn"))->hide();
    }
    return window;
}

namespace {

// Where a file went back to, as the user knows the run's folder: from the folder's own name down
// ("下载/旧照片"); the whole path where the folder has no name (a drive's root).
QString place_back(const QString& file_path, const QString& run_folder) {
    const QFileInfo folder(run_folder);
    const QString parent = folder.dir().path();
    if (folder.fileName().isEmpty() || parent == run_folder) {
        return QDir::toNativeSeparators(QFileInfo(file_path).path());
    }
    return QDir(parent).relativeFilePath(QFileInfo(file_path).path());
}

}  // namespace

UndoShown undo_shown(const std::vector<UndoneRun>& undone, int id) {
    UndoShown shown{ClassificationResult{0, 0, 0, 0, {}}, {}, {}};
    QStringList first;
    int moved_back = 0;
    int copies_deleted = 0;
    for (const UndoneRun& run : undone) {
        const ClassificationResult& part = run.result;
        shown.result.success_count += part.success_count;
        shown.result.fail_count += part.fail_count;
        shown.result.skipped_count += part.skipped_count;
        shown.result.total_size += part.total_size;
        (run.run.move ? moved_back : copies_deleted) += part.success_count;
        for (DetailEntry detail : part.details) {
            if (run.run.move && outcome_of(detail) == Outcome::success && !detail.path.isEmpty()) {
                detail.placed_folder = place_back(detail.path, run.run.source_dir);
            }
            shown.result.details.append(std::move(detail));
        }
        shown.result.stopped = shown.result.stopped || part.stopped;
        if (run.run.id != id) {
            first.append(run_number_text(run.run.id));
        }
    }
    const bool whole = !undone.empty() && undone.back().run.id == id;
    QStringList counts;
    if (moved_back > 0 || copies_deleted == 0) {
        counts.append(QStringLiteral("%1 个已移回").arg(moved_back));
    }
    if (copies_deleted > 0) {
        counts.append(QStringLiteral("%1 个副本已删除").arg(copies_deleted));
    }
    if (const int left = shown.result.skipped_count + shown.result.fail_count; left > 0) {
        counts.append(QStringLiteral("%1 个未能撤销").arg(left));
    }
    const bool stopped = shown.result.stopped || !whole;
    shown.line = (stopped ? QStringLiteral("撤销 %1 已停止：") : QStringLiteral("撤销 %1："))
                     .arg(run_number_text(id)) +
                 counts.join(QStringLiteral("，"));
    if (!first.isEmpty()) {
        shown.line += QStringLiteral("（先撤销了 %1）").arg(first.join(QStringLiteral("、")));
    }
    shown.heading = (stopped ? QStringLiteral("⏹ ") : QStringLiteral("↩️ ")) + shown.line;
    return shown;
}

ResultWindowSpec UndoShown::window() const {
    ResultWindowSpec options{QStringLiteral("撤销结果"), heading, true};
    options.words = UNDO_RESULT_GROUPS;
    options.success_mark = QStringLiteral("↩️ ");
    options.skipped_mark = QStringLiteral("⚠️ ");
    return options;
}
