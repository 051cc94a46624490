#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "scan/exif_directory.h"

// Reads bytes of a file at an offset (fewer at its end, -1 after an error), within a budget:
// once budget bytes have been read, every further read fails; bytes given again from the last
// read count as read. A hostile file can make the
// walkers below read no more than that, and never past what it says its size is. Reads go to
// the file in pieces of at least WINDOW bytes, so that the small reads of a walk near one
// place cost one system call.
class BoundedSource {
  public:
    using Read = std::function<qint64(qint64 offset, void* data, qint64 count)>;
    BoundedSource(qint64 size, qint64 budget, Read read)
        : file_size(size), budget(budget), read_bytes(std::move(read)) {}

    qint64 size() const { return file_size; }
    // Exactly count bytes at offset, or nothing.
    std::optional<QByteArray> read(qint64 offset, qint64 count);

    static constexpr qint64 WINDOW = 16 * 1024;

  private:
    qint64 file_size;
    qint64 budget;
    Read read_bytes;
    QByteArray window;  // the bytes read last
    qint64 window_at = 0;
};

// A source over bytes already in memory (an item joined from its extents), read like a file.
BoundedSource bytes_source(const QByteArray& bytes, qint64 budget);

// The Exif block of a HEIF, HEIC or AVIF image (the "Exif" item its "meta" box lists), from its
// TIFF header on; nothing when there is none or the boxes do not hold together. An item of more
// than 64 extents, of an extent without length, or of more than 1 MiB is no Exif block.
std::optional<QByteArray> heif_exif_tiff(BoundedSource& source);

// When an MP4, MOV or 3GP movie was made (its "mvhd" box), in seconds since 1970 UTC; nothing when
// the box is missing, says zero or the boxes do not hold together.
std::optional<qint64> movie_creation_time(BoundedSource& source);

// Where the TIFF structure of a JPEG's Exif segment (APP1, "Exif\0\0" and the structure) lies,
// found by walking its markers up to the image data.
std::optional<TiffSpan> jpeg_exif(BoundedSource& source);

// Where the Exif chunk of a PNG ("eXIf") holds its TIFF structure; nothing when no such chunk comes
// before the image data (where PNG's writers put it: what follows the image data is not walked).
std::optional<TiffSpan> png_exif(BoundedSource& source);

// Where the Exif chunk of a WebP ("EXIF" in its RIFF container) holds its TIFF structure; nothing
// when its first chunk ("VP8X", which only an image with metadata has) says it has no Exif.
std::optional<TiffSpan> webp_exif(BoundedSource& source);
