#pragma once

#include <QString>

#include <optional>

#include "model/duplicates.h"
#include "model/enum_words.h"
#include "model/file_item.h"

// What a run does with a photo that looks like another one (the same picture resized,
// recompressed or cropped a little): nothing is looked for, it is left where it is, it goes
// into the similar photos' folder, or into the system's trash. The kept photo of a set is sorted
// as any other file.
enum class SimilarChoice : quint8 { off, skip, folder, trash };

// The one flat folder below the target that similar photos go into; a deep scan passes over it.
inline const QString SIMILAR_FOLDER = QStringLiteral("相似照片");

inline constexpr EnumWord<SimilarChoice> SIMILAR_CHOICES[] = {
    {SimilarChoice::off, "off", "不查找"},
    {SimilarChoice::skip, "skip", "跳过"},
    {SimilarChoice::folder, "folder", "移到「相似照片」"},
    {SimilarChoice::trash, "trash", "移到回收站"},
};

// How far apart (in bits of a 64-bit perceptual hash) two photos may be and still be one set.
enum class Similarity : quint8 { strict, normal, loose };

inline constexpr EnumWord<Similarity> SIMILARITIES[] = {
    {Similarity::normal, "normal", "一般"},
    {Similarity::strict, "strict", "严格"},
    {Similarity::loose, "loose", "宽松"},
};

inline int similarity_bits(Similarity similarity) {
    switch (similarity) {
        case Similarity::strict:
            return 4;
        case Similarity::loose:
            return 12;
        case Similarity::normal:
            break;
    }
    return 8;
}

inline QString similar_choice_key(SimilarChoice choice) {
    return key_of(SIMILAR_CHOICES, choice);
}

inline std::optional<SimilarChoice> similar_choice_of_key(const QString& key) {
    return value_of_key(SIMILAR_CHOICES, key);
}

inline QString similarity_key(Similarity similarity) {
    return key_of(SIMILARITIES, similarity);
}

inline std::optional<Similarity> similarity_of_key(const QString& key) {
    return value_of_key(SIMILARITIES, key);
}

// How a similar photo's plan line and result name the photo its set keeps.
inline QString similar_text(const QString& photo, const QString& kept, int distance) {
    return QStringLiteral("与 %1 相似（差异 %2）").arg(kept_file_text(photo, kept)).arg(distance);
}

// What a run's plan and result say of a record the run sets aside as similar to a kept photo;
// empty for any other record (a duplicate the run acts on is a duplicate first).
inline QString similar_reason(const FileItem& item, SimilarChoice choice,
                              DuplicateChoice duplicates) {
    if (choice == SimilarChoice::off || item.similar_to().isEmpty() ||
        (duplicates != DuplicateChoice::sort_as_usual && !item.duplicate_of().isEmpty())) {
        return {};
    }
    return similar_text(item.path, item.similar_to(), item.similar().distance);
}
