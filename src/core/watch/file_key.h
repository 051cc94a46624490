#pragma once

#include <QtGlobal>

#include <optional>

#include "platform/native_path.h"

// What tells one file from every other over its whole life, whatever its name: the device and
// inode with the time the file was made (on Windows the volume, file ID and creation time). A
// rename keeps it; a new file under an old name, size and time (cp -p, curl -R) has another.
struct LastingId {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 born_ns = 0;  // when the file was made; 0 where the file system keeps no such time
    qint64 changed_ns = 0;
    qint64 size = 0;
    qint64 mtime_ns = 0;
};

// The file at a path itself (a link is not followed); nothing when it cannot be read.
std::optional<LastingId> lasting_id(const NativePath& path);

// The file, whatever it holds: device, inode and birth time, or its change time where the file
// system keeps no birth time. A stable 64-bit digest, kept in files.
quint64 file_key(const LastingId& id);

// The file as it is now: device, inode and birth time with its size and modification time. A
// rename keeps it, even where no birth time is kept (a rename changes the change time); a write
// changes it.
quint64 state_key(const LastingId& id);

// The file and its bytes as they are now: what state_key tells, with its change time, which every
// write moves (even one that puts its size and modification time back).
quint64 content_key(const LastingId& id);
