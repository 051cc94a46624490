#pragma once

#include <QList>
#include <QString>

// A subfolder a deep scan could not read: its path below the scanned folder (native
// separators), and why.
struct UnreadableFolder {
    QString folder;
    QString reason;
};

// What a scan found besides its records.
struct ScanReport {
    QString error;               // the folder itself could not be read; empty otherwise
    int unreadable_folders = 0;  // subfolders a deep scan could not read
    QList<UnreadableFolder> unreadable = {};  // the first of them (up to a thousand), named
    int left_alone = 0;     // records a run will skip (system files, unfinished downloads)
    qint64 started_ns = 0;  // when the scan began: the moment file ages count from
};
