#pragma once

#include "model/clash_style.h"
#include "model/duplicates.h"
#include "model/sort_mode.h"

// How a sorting run places its files.
struct RunOptions {
    SortMode mode = SortMode::move;
    DuplicateChoice duplicates = DuplicateChoice::keep;
    ClashStyle clash = ClashStyle::number_suffix;
};
