#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <vector>

#include "core/model/file_item.h"

// What the preview shows of a scan, worked out in one pass so that a worker can do it for a
// million records and the window only adds the rows: the files a run will sort (system files and
// downloads at work left out), their total size, and per category, largest first, the count and
// the first few files.
struct Preview {
    struct Category {
        QString name;
        int count = 0;
        QList<FileItem> first;  // at most PREVIEW_LINES
    };
    int sortable = 0;
    qint64 total_size = 0;
    int duplicates = 0;  // sortable files marked as repeating another file's bytes
    qint64 duplicate_size = 0;
    int similar = 0;  // sortable photos marked as looking like another (no duplicate)
    std::vector<Category> categories;
};

inline constexpr int PREVIEW_LINES = 5;

Preview make_preview(const QList<FileItem>& files);
