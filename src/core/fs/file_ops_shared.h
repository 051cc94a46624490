#pragma once

// What the POSIX and Windows halves of file_ops share; for them alone.
#include <QString>

#include <functional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "fs/file_ops.h"

namespace file_ops_detail {

// Compares two files read in pieces by read(side, buffer, size): side 0 or 1, the bytes it put
// in the buffer (fewer only at the end), -1 on an error.
bool same_pieces(const std::function<qint64(int side, char* buffer, qint64 size)>& read);

PlaceOutcome failure(const QString& what, const NativePath& path, const QString& reason,
                     bool folder_missing = false);

inline const QString NOT_REGULAR = QStringLiteral("不是普通文件，已跳过");
inline const QString SIZE_MISMATCH = QStringLiteral("副本大小与源文件不一致");
inline const QString NOT_RECORDED = QStringLiteral("无法继续记录，整理已停止");

// A hidden name in the folder, unique within this process; O_EXCL (or its Windows equal) keeps
// it from taking another process's name.
NativePath temporary_name(const NativePath& folder);

#ifndef Q_OS_WIN
// A file's identity from what stat gave.
qint64 nanoseconds(const struct timespec& time);
FileIdentity identity_of(const struct stat& status);
#endif

}  // namespace file_ops_detail
