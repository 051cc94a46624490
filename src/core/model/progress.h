#pragma once

#include <QString>

#include <functional>

// How a scan, run or undo tells its progress (from the thread it runs on).
using ScanProgress = std::function<void(int current, int total)>;
using ClassifyProgress = std::function<void(int current, int total, const QString& file_name)>;
// Bytes of a copy (or a move to another file system) as it goes, for a file being placed.
using ByteProgress = std::function<void(const QString& file_name, qint64 copied, qint64 size)>;
