#pragma once

#include <QString>
#include <QStringView>

#include "model/native_path_type.h"

// The longest a file or folder name may be: 255 bytes of UTF-8 on POSIX systems, 255 UTF-16
// units on Windows.
inline constexpr qsizetype NAME_LIMIT = 255;

// A name's length as the system counts it against NAME_LIMIT.
qsizetype name_length(QStringView name);

// The longest start of text whose length as a name is at most room (none below zero), cut
// between two characters, never inside one.
QString name_start_within(QStringView text, qsizetype room);

// The same for a name as the file system takes it (bytes, or UTF-16 units on Windows): never cut
// inside a UTF-8 sequence or between the two halves of a UTF-16 pair.
NativePath native_start_within(const NativePath& text, size_t room);
