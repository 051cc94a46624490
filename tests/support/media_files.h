#pragma once

#include <QByteArray>
#include <QtGlobal>

// Small photo and movie files made byte by byte, with a date in them where a real camera puts it.

// A little-endian TIFF whose Exif block holds one date tag (0x9003 taken, 0x9004 digitised),
// "2019:07:14 10:20:30" style.
QByteArray tiff_with_date(const QByteArray& date, quint16 tag = 0x9003);
// A JPEG whose APP1 segment is that Exif block, after a JFIF APP0 segment.
QByteArray jpeg_with_date(const QByteArray& date);
// A HEIC whose "meta" box lists an Exif item in the "mdat" box after it.
QByteArray heic_with_date(const QByteArray& date);
// A hostile HEIC whose "iloc" lists items many extents each, as an attack on the reader: items
// item entries of extents extents, the Exif item (id 1) last. With zero_width, the extents'
// offset and length fields have no bytes; otherwise every extent names the same payload_size
// bytes of an Exif block in "mdat".
QByteArray heic_with_many_extents(int items, int extents, qint64 payload_size, bool zero_width);
// An MP4 whose "moov" box, after a "mdat" box of padding bytes, holds an "mvhd" of the version
// given, made at that many seconds after 1970 UTC.
QByteArray mp4_made_at(qint64 seconds_since_1970, int version = 0, int padding = 64);
