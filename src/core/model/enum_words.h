#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

// One row of an enum's table: the value, the word files, journals and the command line keep for
// it (ASCII), and the text the user is shown (UTF-8). Each enum has one such table, beside it;
// every conversion reads it.
template <typename E>
struct EnumWord {
    E value;
    const char* key;
    const char* text;
};

// The row of a value; the table's first row for a value it lacks.
template <typename E, std::size_t N>
constexpr const EnumWord<E>& word_of(const EnumWord<E> (&table)[N], E value) {
    for (const EnumWord<E>& row : table) {
        if (row.value == value) {
            return row;
        }
    }
    return table[0];
}

template <typename E, std::size_t N>
QString text_of(const EnumWord<E> (&table)[N], E value) {
    return QString::fromUtf8(word_of(table, value).text);
}

template <typename E, std::size_t N>
QString key_of(const EnumWord<E> (&table)[N], E value) {
    return QString::fromLatin1(word_of(table, value).key);
}

// The value a word names; nothing for a word the table lacks (or the empty word).
template <typename E, std::size_t N>
std::optional<E> value_of_key(const EnumWord<E> (&table)[N], QStringView key) {
    for (const EnumWord<E>& row : table) {
        if (*row.key != '\0' && key == QLatin1String(row.key)) {
            return row.value;
        }
    }
    return std::nullopt;
}
