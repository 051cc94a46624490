#pragma once

#include <QString>

#include <optional>

#include "model/enum_words.h"

// How a file is named when its own name is taken at the target. A run chooses one, and its
// journal keeps it: an undo looks for the file under the names that style gives.
enum class ClashStyle : quint8 {
    number_suffix,  // "name_1.ext", "name_2.ext", ...
};

// The word a journal keeps for a style.
inline constexpr EnumWord<ClashStyle> CLASH_STYLES[] = {
    {ClashStyle::number_suffix, "number_suffix", "name_1.ext"},
};

inline QString clash_style_key(ClashStyle style) {
    return key_of(CLASH_STYLES, style);
}

inline std::optional<ClashStyle> clash_style_of_key(const QString& key) {
    return value_of_key(CLASH_STYLES, key);
}
