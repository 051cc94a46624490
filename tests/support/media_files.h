#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Small photo and movie files made byte by byte, with a date in them where a real camera puts it.

// How a TIFF-based file lays out its date. header: the byte order and the number after it
// ("II*\0", "MM\0*", a Panasonic RW2's "IIU\0", an Olympus ORF's "IIRO", "IIRS" or "MMOR"). The
// first directory points to an Exif directory exif_at bytes in (padding before it) that holds the
// date as tag; with in_first, the date is in the first directory itself, as TIFF/EP has it.
struct TiffLayout {
    QByteArray header = QByteArray("II*\0", 4);
    qint64 exif_at = 26;
    quint16 tag = 0x9003;
    bool in_first = false;
};
QByteArray tiff_file(const QByteArray& date, const TiffLayout& layout);
// A little-endian TIFF whose Exif block holds one date tag (0x9003 taken, 0x9004 digitised),
// "2019:07:14 10:20:30" style.
QByteArray tiff_with_date(const QByteArray& date, quint16 tag = 0x9003);
// A JPEG whose APP1 segment is that Exif block, after a JFIF APP0 segment.
QByteArray jpeg_with_date(const QByteArray& date);
// A hostile TIFF whose first directory holds count entries, each the same: tag, type, items and
// the value (or the offset of the values).
QByteArray tiff_with_entries(quint64 count, quint16 tag, quint16 type, quint32 items,
                             quint32 value);
// A PNG whose "eXIf" chunk, before its image data, holds that TIFF structure (after "Exif\0\0"
// with exif_id, as some writers have it).
QByteArray png_with_date(const QByteArray& date, bool exif_id = false);
// A WebP of the extended format ("VP8X" saying it has Exif) whose "EXIF" chunk follows its image
// data (of an odd size, so padded), likewise.
QByteArray webp_with_date(const QByteArray& date, bool exif_id = false);
// A HEIC whose "meta" box lists an Exif item in the "mdat" box after it.
QByteArray heic_with_date(const QByteArray& date);
// The same with that TIFF structure as its Exif block.
QByteArray heic_with_exif(const QByteArray& tiff);
// A hostile HEIC whose "iloc" lists items many extents each, as an attack on the reader: items
// item entries of extents extents, the Exif item (id 1) last. With zero_width, the extents'
// offset and length fields have no bytes; otherwise every extent names the same payload_size
// bytes of an Exif block in "mdat".
QByteArray heic_with_many_extents(int items, int extents, qint64 payload_size, bool zero_width);
// An MP4 whose "moov" box, after a "mdat" box of padding bytes, holds an "mvhd" of the version
// given, made at that many seconds after 1970 UTC.
QByteArray mp4_made_at(qint64 seconds_since_1970, int version = 0, int padding = 64);

// A photo taken 2021-05-11 22:48:13 with its raw file and sidecar, one companion group:
// IMG_1.JPG, IMG_1.CR2 ("raw") and IMG_1.xmp ("<x/>"), written into folder (made where missing).
void write_photo_group(const QString& folder);
