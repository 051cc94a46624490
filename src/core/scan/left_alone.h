#pragma once

#include "fs/folder_caches.h"

#include <QString>

#include "model/file_item.h"

// Why a file found by a scan must stay where it is, judged by its name alone: a file the system
// or an editor keeps beside the user's files (moving desktop.ini loses a folder's shown name,
// moving an Office owner file confuses the editor holding the document), a shortcut (.lnk, .url,
// .desktop), or a download that is still being written (moving it breaks the download).
LeftAlone left_alone_by_name(const QString& name);

// The endings that mark a sibling as a download at work: "{name}.aria2", "{name}.part" and
// "{name}.xltd" stand beside the file being written.
inline constexpr const char* DOWNLOAD_MARKERS[] = {".aria2", ".part", ".xltd"};

// Whether a name marks its sibling as a download at work. Gives the sibling's name, or empty.
QString download_marker_target(const QString& name);

// The reason shown for a file left alone, after its name.
QString left_alone_text(LeftAlone kind);
