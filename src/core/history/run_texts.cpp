#include "history/run_texts.h"

#include <QDir>

QString run_kind_text(RunKind kind) {
    return text_of(RUN_KINDS, kind);
}

QString run_time(const RunSummary& run) {
    return run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString describe_run(const RunSummary& run) {
    return QStringLiteral("%1 %2 %3 %4 个文件 → %5")
        .arg(run_number_text(run.id), run_time(run), run_operation_text(run))
        .arg(run.file_count)
        .arg(QDir::toNativeSeparators(run.target_dir));
}

QString run_heading(const RunSummary& run) {
    return QStringLiteral("%1 %2 %3 %4 个文件")
        .arg(run_time(run), run_kind_text(run.kind), run_operation_text(run))
        .arg(run.file_count);
}

QString run_state_text(RunState state) {
    return text_of(RUN_STATES, state);
}

const char* run_state_key(RunState state) {
    return word_of(RUN_STATES, state).key;
}

namespace {

QString count_text(bool move, int ready, qsizetype blocked) {
    QString text = move ? QStringLiteral("%1 个文件将移回原位置").arg(ready)
                        : QStringLiteral("%1 个副本将被删除").arg(ready);
    if (blocked > 0) {
        text += QStringLiteral("，%1 个无法撤销").arg(blocked);
    }
    return text;
}

}  // namespace

QString undo_count_text(const UndoPlan& plan) {
    return count_text(plan.run.move, plan.ready, static_cast<qsizetype>(plan.blocked.size()));
}

QString undo_first_text(const LaterRun& later) {
    return QStringLiteral("%1，将先撤销 %2（%3）")
        .arg(later_run_text(later), run_number_text(later.id),
             count_text(later.move, later.ready, later.blocked));
}

QString later_run_text(const LaterRun& later) {
    return QStringLiteral("%1 之后又移动了其中 %2 个文件")
        .arg(run_number_text(later.id))
        .arg(later.files);
}

const char* run_kind_key(RunKind kind) {
    return word_of(RUN_KINDS, kind).key;  // as the journal names it
}

QString run_line(const RunSummary& run) {
    const QString removed = run.removed_folders > 0
                                ? QStringLiteral(" · 删除了 %1 个空文件夹").arg(run.removed_folders)
                                : QString();
    return QStringLiteral("%1 · %2 → %3 · %4 个文件%5")
        .arg(run_kind_text(run.kind), QDir::toNativeSeparators(run.source_dir),
             QDir::toNativeSeparators(run.target_dir))
        .arg(run.file_count)
        .arg(removed);
}
