#include "support/photo_files.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#ifdef _WIN32
#include <windows.h>
#endif

// A scene of shapes and shades, one for each seed, as a camera might have taken it.
QImage scene(int seed, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 60));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 14; ++i) {
        const QRectF shape(random.bounded(size.width()), random.bounded(size.height()),
                           size.width() / 10.0 + random.bounded(size.width() / 3),
                           size.height() / 10.0 + random.bounded(size.height() / 3));
        painter.setBrush(
            QColor::fromHsv(random.bounded(360), random.bounded(256), random.bounded(256)));
        painter.setPen(Qt::NoPen);
        if (i % 2 == 0) {
            painter.drawEllipse(shape);
        } else {
            painter.drawRect(shape);
        }
    }
    return image;
}

// The CRC-32 a PNG chunk ends with, over its type and data.
quint32 png_crc(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk;
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.append(static_cast<char>((data.size() >> shift) & 0xFF));
    }
    const quint32 crc = png_crc(type + data);
    chunk += type + data;
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.append(static_cast<char>((crc >> shift) & 0xFF));
    }
    return chunk;
}

QByteArray jpeg_of(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

namespace {

void append_le(QByteArray& out, quint32 value, int width) {
    for (int i = 0; i < width; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

// A TIFF structure whose second directory points at thumbnail bytes after it: at offset
// (from the header) and of length, as given (the thumbnail's own by default).
QByteArray exif_with_thumbnail(const QByteArray& thumbnail, qint64 offset, qint64 length) {
    QByteArray tiff("II*\0", 4);
    append_le(tiff, 8, 4);   // the first directory
    append_le(tiff, 0, 2);   // of no entries
    append_le(tiff, 14, 4);  // then the second, at 14
    append_le(tiff, 2, 2);
    const quint32 at = 14 + 2 + 2 * 12 + 4;
    append_le(tiff, 0x0201, 2);
    append_le(tiff, 4, 2);
    append_le(tiff, 1, 4);
    append_le(tiff, offset < 0 ? at : static_cast<quint32>(offset), 4);
    append_le(tiff, 0x0202, 2);
    append_le(tiff, 4, 2);
    append_le(tiff, 1, 4);
    append_le(tiff,
              length < 0 ? static_cast<quint32>(thumbnail.size()) : static_cast<quint32>(length),
              4);
    append_le(tiff, 0, 4);  // no third directory
    return tiff + thumbnail;
}

// A JPEG of the image with an Exif segment (APP1) right after its start, as cameras write it.
QByteArray with_exif(const QByteArray& jpeg, const QByteArray& tiff) {
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1");
    segment.append(static_cast<char>(((body.size() + 2) >> 8) & 0xFF));
    segment.append(static_cast<char>((body.size() + 2) & 0xFF));
    return jpeg.left(2) + segment + body + jpeg.mid(2);
}

QByteArray camera_jpeg(const QImage& image, int quality) {
    const QImage small = image.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return with_exif(jpeg_of(image, quality), exif_with_thumbnail(jpeg_of(small, 80)));
}

void find_image_plugins() {
#ifdef _WIN32
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, 32768);
    if (length > 0 && length < 32768) {
        QCoreApplication::addLibraryPath(
            QFileInfo(QString::fromWCharArray(program, static_cast<int>(length))).absolutePath());
    }
#endif
}
