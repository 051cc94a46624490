#pragma once

#include <QString>

#include <optional>

// How a file is named when its own name is taken at the target. A run chooses one, and its
// journal keeps it: an undo looks for the file under the names that style gives.
enum class ClashStyle : quint8 {
    number_suffix,  // "name_1.ext", "name_2.ext", ...
};

inline constexpr ClashStyle CLASH_STYLES[] = {ClashStyle::number_suffix};

// The word a journal keeps for a style.
inline QString clash_style_key(ClashStyle style) {
    switch (style) {
        case ClashStyle::number_suffix:
            break;
    }
    return QStringLiteral("number_suffix");
}

inline std::optional<ClashStyle> clash_style_of_key(const QString& key) {
    for (const ClashStyle style : CLASH_STYLES) {
        if (key == clash_style_key(style)) {
            return style;
        }
    }
    return std::nullopt;
}
