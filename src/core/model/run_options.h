#pragma once

#include <QString>

#include "model/clash_style.h"
#include "model/duplicates.h"
#include "model/similar.h"
#include "model/sort_mode.h"

// How a sorting run places its files.
struct RunOptions {
    SortMode mode = SortMode::move;
    DuplicateChoice duplicates = DuplicateChoice::sort_as_usual;
    SimilarChoice similar = SimilarChoice::off;  // what becomes of photos marked similar
    ClashStyle clash = ClashStyle::number_suffix;
    // A move removes the folders below scanned_folder that it leaves empty (never that folder).
    bool remove_empty_folders = false;
    QString scanned_folder = {};
    // Some of its files take a name by template (the run's history says it renames).
    bool renames = false;
};
