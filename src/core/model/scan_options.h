#pragma once

#include <QString>

#include <functional>

#include "model/enum_words.h"

// How kept subfolders and date folders combine where both apply: a kept subfolder (an album)
// stays whole without date folders while loose files get them, the album's folders come before
// the date folders, or after them.
enum class AlbumStyle : quint8 { whole, album_first, date_first };

// As the command line and the settings name a style, and as the page shows it.
inline constexpr EnumWord<AlbumStyle> ALBUM_STYLES[] = {
    {AlbumStyle::whole, "whole", "相册保持完整"},
    {AlbumStyle::album_first, "album-first", "相册在前"},
    {AlbumStyle::date_first, "date-first", "日期在前"},
};

// How a folder is scanned, and how its files find their destinations.
struct ScanOptions {
    bool deep = false;          // the whole tree, not only the folder's own files
    bool keep_folders = false;  // a deep scan keeps each file's folders below its destination
    // The folder the run to come sorts into (empty: the scanned folder): a deep scan never
    // enters it.
    QString target = {};
    AlbumStyle albums = AlbumStyle::whole;
};

// Told once, before files whose extension no rule lists are recognised by their content, how
// many there are.
using RecogniseNotice = std::function<void(int count)>;
