#pragma once

#include <QList>
#include <QString>

#include "model/detail_entry.h"

// What a sorting run (or an undo) did, file by file.
struct ClassificationResult {
    int success_count;
    int fail_count;
    int skipped_count;
    qint64 total_size;
    QList<DetailEntry> details;
    bool stopped = false;  // the run was stopped before its last file
    // The run's journal could not be written any more: the run stopped before the next file,
    // stop_reason saying why the journal failed.
    bool journal_failed = false;
    // Why the run's journal could not be started; the run then touched nothing. Empty otherwise.
    QString not_recorded = {};
    // Why the run stopped by itself before its last file (its target folder went away, its
    // journal failed); empty when it did not.
    QString stop_reason = {};
    // The run's journal, where the history keeps one (a run that placed nothing keeps none),
    // and the run's number there ("#{n}"), 0 where none is kept.
    QString journal = {};
    int run_id = 0;
    // The folders a move removed once it left them empty (a plan: would remove), as shown.
    QStringList removed_folders = {};
};

// Why a run stopped by itself, as every front says it: the journal that failed, or the reason
// the run gave; empty when it did not stop by itself.
inline QString run_stop_text(const ClassificationResult& result) {
    if (result.journal_failed) {
        return QStringLiteral("无法继续记录本次整理，已停止：%1").arg(result.stop_reason);
    }
    return result.stop_reason.isEmpty() ? QString()
                                        : QStringLiteral("整理已停止：%1").arg(result.stop_reason);
}
