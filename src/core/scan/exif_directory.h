#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QtGlobal>

#include <optional>

class BoundedSource;

// Where a TIFF structure lies within a source: its header's offset, and the end of the bytes its
// offsets may name (a JPEG's Exif segment, a PNG's or WebP's Exif chunk, or a whole raw file).
struct TiffSpan {
    qint64 start = 0;
    qint64 end = 0;
};

// Whether bytes start a TIFF header: "II" or "MM", then 42, or in its place the number a raw
// format puts there (0x55 in a Panasonic RW2, "RO" or "RS" in an Olympus ORF).
bool is_tiff_header(QByteArrayView head);

// When a photo was taken, else digitised, as the Exif directory of a TIFF structure says
// ("yyyy:MM:dd HH:mm:ss"; midnight where the time is missing or invalid): the Exif directory the
// first directory points to, else the first directory itself (where TIFF/EP puts these dates).
// The directories are read wherever they lie within the span, each read within the source's
// budget. Nothing when no date is there or the directories do not hold together.
std::optional<QDateTime> exif_directory_moment(BoundedSource& source, TiffSpan span);

// Where the JPEG thumbnail a TIFF structure embeds lies in the source (the second directory's
// JPEGInterchangeFormat and its length), held within the span; nothing when there is none.
std::optional<TiffSpan> exif_thumbnail(BoundedSource& source, TiffSpan span);
