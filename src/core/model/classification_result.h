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
    // The run's journal could not be written any more: the run stopped before the next file.
    bool journal_failed = false;
    // Why the run's journal could not be started; the run then touched nothing. Empty otherwise.
    QString not_recorded = {};
    // Why the run stopped by itself before its last file (its target folder went away); empty
    // when it did not.
    QString stop_reason = {};
    // The run's journal, where the history keeps one (a run that placed nothing keeps none).
    QString journal = {};
};
