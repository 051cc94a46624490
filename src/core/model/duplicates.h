#pragma once

#include <QDir>
#include <QString>

#include <algorithm>

#include <optional>

// What a run does with a file whose bytes repeat another's: sorts it as any other file, leaves it
// where it is, or puts it into the duplicates' folder.
enum class DuplicateChoice : quint8 { sort_as_usual, skip, folder };

// The one flat folder below the target that duplicates go into; a deep scan passes over it.
inline const QString DUPLICATES_FOLDER = QStringLiteral("重复文件");

// The words the window shows for a choice.
inline QString duplicate_choice_text(DuplicateChoice choice) {
    switch (choice) {
        case DuplicateChoice::sort_as_usual:
            break;
        case DuplicateChoice::skip:
            return QStringLiteral("跳过重复文件");
        case DuplicateChoice::folder:
            return QStringLiteral("移到「重复文件」");
    }
    return QStringLiteral("照常整理");
}

// The word the command line and the watch list use for a choice.
inline QString duplicate_choice_key(DuplicateChoice choice) {
    switch (choice) {
        case DuplicateChoice::sort_as_usual:
            break;
        case DuplicateChoice::skip:
            return QStringLiteral("skip");
        case DuplicateChoice::folder:
            return QStringLiteral("folder");
    }
    return QStringLiteral("keep");
}

inline std::optional<DuplicateChoice> duplicate_choice_of_key(const QString& key) {
    for (const DuplicateChoice choice :
         {DuplicateChoice::sort_as_usual, DuplicateChoice::skip, DuplicateChoice::folder}) {
        if (key == duplicate_choice_key(choice)) {
            return choice;
        }
    }
    return std::nullopt;
}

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
