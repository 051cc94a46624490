#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <optional>

#include "model/enum_words.h"

// What a run does with a file whose bytes repeat another's: sorts it as any other file, leaves it
// where it is, puts it into the duplicates' folder, or into the system's trash.
enum class DuplicateChoice : quint8 { sort_as_usual, skip, folder, trash };

// The one flat folder below the target that duplicates go into; a deep scan passes over it.
inline const QString DUPLICATES_FOLDER = QStringLiteral("重复文件");

// As the command line and the watch list name a choice, and as the window shows it.
inline constexpr EnumWord<DuplicateChoice> DUPLICATE_CHOICES[] = {
    {DuplicateChoice::sort_as_usual, "keep", "照常整理"},
    {DuplicateChoice::skip, "skip", "跳过重复文件"},
    {DuplicateChoice::folder, "folder", "移到「重复文件」"},
    {DuplicateChoice::trash, "trash", "移到回收站"},
};

// What a plan and a dry run say of a duplicate that is to go into the trash, and what a run
// says of one that went (from the folder it was in).
inline const QString TO_TRASH_TEXT = QStringLiteral("将移到回收站");
inline QString trashed_text(const QString& folder) {
    return QStringLiteral("已从 %1 移到回收站").arg(folder);
}

inline QString duplicate_choice_text(DuplicateChoice choice) {
    return text_of(DUPLICATE_CHOICES, choice);
}

inline QString duplicate_choice_key(DuplicateChoice choice) {
    return key_of(DUPLICATE_CHOICES, choice);
}

inline std::optional<DuplicateChoice> duplicate_choice_of_key(const QString& key) {
    return value_of_key(DUPLICATE_CHOICES, key);
}

// Which file of a set of identical files stays (is sorted as any file) while the others are its
// duplicates: the oldest; one already sorted into the target's category folders; or the one
// inside a folder the user picked (the first listed folder that holds one wins).
enum class KeepKind : quint8 { oldest, sorted, in_folders };

inline constexpr EnumWord<KeepKind> KEEP_KINDS[] = {
    {KeepKind::oldest, "oldest", "最早的"},
    {KeepKind::sorted, "sorted", "已整理的"},
    {KeepKind::in_folders, "in", "此文件夹中的"},
};

struct KeepChoice {
    KeepKind kind = KeepKind::oldest;
    QStringList folders = {};  // for in_folders, in order

    bool operator==(const KeepChoice&) const = default;
};

// How a duplicate's report names the file it repeats: its name when both lie in one folder,
// otherwise its path below the deepest folder both lie in.
inline QString kept_file_text(const QString& duplicate, const QString& kept) {
    const QString one = QDir::fromNativeSeparators(duplicate);
    const QString other = QDir::fromNativeSeparators(kept);
    qsizetype common = 0;  // just after the last '/' both paths share
    for (qsizetype i = 0; i < std::min(one.size(), other.size()) && one[i] == other[i]; ++i) {
        if (one[i] == QLatin1Char('/')) {
            common = i + 1;
        }
    }
    return QDir::toNativeSeparators(other.mid(common));
}
