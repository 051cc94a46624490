#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

#include "model/native_path_type.h"

// The most any date reading takes of one file: a photo's or movie's date is found without
// reading it whole (offsets may point anywhere, so reads may seek).
inline constexpr qint64 DATE_READ_BUDGET = 1024 * 1024;

// When a photo was taken or a movie made, as its content says: the Exif date (taken, else
// digitised) of a JPEG, a TIFF-based raw file (Panasonic's and Olympus' headers included), a
// HEIF/HEIC/AVIF image, a PNG or a WebP, or the creation time of an MP4/MOV/3GP movie (shown in
// local time). The first bytes say which, whatever the suffix (a JPEG named ".nef" is read as a
// JPEG); the suffix only tells an image from a movie among ISO media, and decides where the bytes
// are none of these. Nothing for other types, or when the content has no date or one before 1990
// or after latest.
std::optional<QDate> content_date(const NativePath& path, const QString& lower_suffix,
                                  const QDate& latest);

class BoundedSource;
// The same over bytes read from a source (what content_date does once the file is open).
std::optional<QDate> content_date_in(BoundedSource& source, const QString& lower_suffix,
                                     const QDate& latest);

// The same with the time of day (midnight where the content gives none).
std::optional<QDateTime> content_moment(const NativePath& path, const QString& lower_suffix,
                                        const QDate& latest);

// Whether content_date looks into files of this suffix (lower case, with its dot).
bool has_content_date(const QString& lower_suffix);
