#pragma once

#include <optional>

#include "core/watch/watch_file.h"

// What a folder about to be watched holds: the files a batch would take, and the folder with
// them left alone (when it holds few enough to remember).
struct FolderCount {
    int existing = 0;
    std::optional<WatchedFolder> only_new;
};
