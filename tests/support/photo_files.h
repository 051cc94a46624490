#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Photos made by the test with QImage, laid out as cameras and phones write them.

// A scene of shapes and shades, one for each seed, as a camera might have taken it.
QImage scene(int seed, QSize size = QSize(1200, 900));
// The image as a JPEG file of that quality, with no Exif segment.
QByteArray jpeg_of(const QImage& image, int quality);
// The CRC-32 a PNG chunk ends with (over its type and data), and a whole chunk.
quint32 png_crc(const QByteArray& bytes);
QByteArray png_chunk(const QByteArray& type, const QByteArray& data);
// A little-endian TIFF structure whose second directory names thumbnail bytes that follow it:
// at offset (from the header) and of length where given, else the thumbnail's own.
QByteArray exif_with_thumbnail(const QByteArray& thumbnail, qint64 offset = -1, qint64 length = -1);
// The JPEG with an Exif segment (APP1) holding tiff right after its start, as cameras write it.
QByteArray with_exif(const QByteArray& jpeg, const QByteArray& tiff);
// A camera's JPEG: the image at that quality with a 160 × 120 Exif thumbnail of it.
QByteArray camera_jpeg(const QImage& image, int quality = 90);

// Lets Qt find the image plugins deployed beside the test program (as on Windows), which a test
// program without an application object would not look for there.
void find_image_plugins();
