#pragma once

#include <QtGlobal>

// What a folder is, read through its handle: for making it again as it was.
struct FolderFacts {
    quint64 device = 0;
    qint64 mtime_ns = 0;
    quint32 mode = 0;  // permission bits (POSIX)
    quint32 owner = 0;
    quint32 group = 0;
};
