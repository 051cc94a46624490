#include "similar/photo_look.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <new>
#include <variant>

#include "platform/read_only_file.h"
#include "scan/date_taken.h"
#include "scan/exif_directory.h"
#include "scan/media_boxes.h"

namespace {

// A JPEG (a thumbnail too) is decoded at the smallest of these fractions that leaves this many
// pixels on its short side: libjpeg then skips most of the work, and the hash needs no more.
constexpr int SCALES[] = {8, 4, 2};
constexpr int DECODED_SHORT_SIDE = 48;
// Thumbnails and the photo's shape may differ by this much before a thumbnail's bars would
// change its look.
constexpr double SHAPE_TOLERANCE = 0.03;

PhotoLook cannot_compare(LookProblem problem) {
    PhotoLook none;
    none.problem = problem;
    return none;
}

enum class Kind { jpeg, heif, other };

Kind kind_of(BoundedSource& source) {
    const std::optional<QByteArray> head = source.read(0, std::min<qint64>(12, source.size()));
    if (!head) {
        return Kind::other;
    }
    if (head->startsWith("\xFF\xD8\xFF")) {
        return Kind::jpeg;
    }
    return head->size() >= 12 && head->mid(4, 4) == "ftyp" ? Kind::heif : Kind::other;
}

// The pixels a JPEG's frame header (SOF) says it has, found by walking its markers.
std::optional<QSize> jpeg_size(BoundedSource& source) {
    for (qint64 at = 2;;) {
        const std::optional<QByteArray> marker = source.read(at, 9);
        if (!marker || static_cast<quint8>((*marker)[0]) != 0xFF) {
            return std::nullopt;
        }
        const auto byte = [&marker](int i) { return static_cast<quint8>((*marker)[i]); };
        const quint8 kind = byte(1);
        const int length = (byte(2) << 8) | byte(3);
        if (kind == 0xDA || kind == 0xD9 || length < 2) {
            return std::nullopt;
        }
        // SOF0 to SOF15, but for DHT, JPG and DAC, which share their range.
        if (kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC) {
            return QSize((byte(7) << 8) | byte(8), (byte(5) << 8) | byte(6));
        }
        at += 2 + length;
    }
}

// An image decoded from bytes within the bounds (a JPEG at a fraction of its size); full: the
// image's own size. format: the one the bytes are known to be in, else empty (the content tells).
std::variant<QImage, LookProblem> decode(const QByteArray& bytes, const QByteArray& format,
                                         QSize* full) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAllocationLimit(LOOK_ALLOCATION_MB);
    reader.setAutoTransform(false);  // thumbnails and decodes alike, as stored
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return LookProblem::unreadable;
    }
    if (qint64{size.width()} * size.height() > LOOK_MAX_PIXELS) {
        return LookProblem::too_many_pixels;
    }
    *full = size;
    int scale = 1;
    if (reader.format() == "jpeg") {
        const int shorter = std::min(size.width(), size.height());
        const int* fits = std::find_if(std::begin(SCALES), std::end(SCALES), [shorter](int s) {
            return shorter / s >= DECODED_SHORT_SIDE;
        });
        scale = fits != std::end(SCALES) ? *fits : 1;
    }
    if (scale > 1) {
        reader.setScaledSize(
            QSize(std::max(1, size.width() / scale), std::max(1, size.height() / scale)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return LookProblem::unreadable;
    }
    return image;
}

bool same_shape(QSize a, QSize b) {
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    const double one = static_cast<double>(a.width()) / a.height();
    const double other = static_cast<double>(b.width()) / b.height();
    return std::abs(one - other) <= SHAPE_TOLERANCE * std::max(one, other);
}

// The embedded thumbnail, where it is large enough and of the photo's shape (its size
// unknown: any large enough one).
std::optional<QImage> thumbnail(BoundedSource& source, std::optional<TiffSpan> exif,
                                std::optional<QSize> photo) {
    const std::optional<TiffSpan> found = exif ? exif_thumbnail(source, *exif) : std::nullopt;
    if (!found) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = source.read(found->start, found->end - found->start);
    if (!bytes) {
        return std::nullopt;
    }
    QSize size;
    std::variant<QImage, LookProblem> decoded = decode(*bytes, QByteArrayLiteral("jpeg"), &size);
    QImage* image = std::get_if<QImage>(&decoded);
    if (image == nullptr || std::min(size.width(), size.height()) < LOOK_MIN_THUMBNAIL_SIDE ||
        (photo && !same_shape(size, *photo))) {
        return std::nullopt;
    }
    return std::move(*image);
}

std::variant<QByteArray, LookProblem> whole(const ReadOnlyFile& file) {
    if (file.size() > LOOK_MAX_BYTES) {
        return LookProblem::too_large;
    }
    QByteArray bytes(file.size(), Qt::Uninitialized);
    if (file.read_at(0, bytes.data(), bytes.size()) != bytes.size()) {
        return LookProblem::unreadable;
    }
    return bytes;
}

PhotoLook look_of(const ReadOnlyFile& file) {
    BoundedSource source(file.size(), DATE_READ_BUDGET,
                         [&file](qint64 offset, void* data, qint64 count) {
                             return file.read_at(offset, data, count);
                         });
    const Kind kind = kind_of(source);
    if (kind == Kind::heif) {
        const std::optional<QByteArray> tiff = heif_exif_tiff(source);
        if (tiff) {
            BoundedSource block = bytes_source(*tiff, DATE_READ_BUDGET);
            if (std::optional<QImage> small =
                    thumbnail(block, TiffSpan{0, tiff->size()}, std::nullopt)) {
                return PhotoLook{std::move(*small), 0, 0, true, LookProblem::none};
            }
        }
        return cannot_compare(LookProblem::heif_without_thumbnail);
    }
    if (kind == Kind::jpeg) {
        const std::optional<QSize> size = jpeg_size(source);
        if (size && !size->isEmpty()) {
            if (std::optional<QImage> small = thumbnail(source, jpeg_exif(source), size)) {
                return PhotoLook{std::move(*small), size->width(), size->height(), true,
                                 LookProblem::none};
            }
        }
    }
    std::variant<QByteArray, LookProblem> bytes = whole(file);
    if (const LookProblem* problem = std::get_if<LookProblem>(&bytes)) {
        return cannot_compare(*problem);
    }
    QSize full;
    std::variant<QImage, LookProblem> image =
        decode(std::get<QByteArray>(bytes),
               kind == Kind::jpeg ? QByteArrayLiteral("jpeg") : QByteArray(), &full);
    if (const LookProblem* problem = std::get_if<LookProblem>(&image)) {
        return cannot_compare(*problem);
    }
    return PhotoLook{std::move(std::get<QImage>(image)), full.width(), full.height(), false,
                     LookProblem::none};
}

}  // namespace

QString look_problem_text(LookProblem problem) {
    switch (problem) {
        case LookProblem::none:
            return {};
        case LookProblem::heif_without_thumbnail:
            return QStringLiteral("无法比较：HEIC 无缩略图");
        case LookProblem::too_large:
            return QStringLiteral("无法比较：文件过大");
        case LookProblem::too_many_pixels:
            return QStringLiteral("无法比较：图片像素过多");
        case LookProblem::out_of_memory:
            return QStringLiteral("无法比较：内存不足");
        case LookProblem::unreadable:
            break;
    }
    return QStringLiteral("无法比较：无法读取图片");
}

bool is_comparable_photo(const QString& lower_suffix) {
    static const QSet<QString> suffixes = {
        QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".jpe"),
        QStringLiteral(".png"),  QStringLiteral(".webp"), QStringLiteral(".tif"),
        QStringLiteral(".tiff"), QStringLiteral(".bmp"),  QStringLiteral(".gif"),
        QStringLiteral(".heic"), QStringLiteral(".heif")};
    return suffixes.contains(lower_suffix);
}

PhotoLook photo_look(const ReadOnlyFile& file) {
    // Whatever a crafted file makes a decoder do (run out of memory included), it is that
    // photo alone that is not compared.
    try {
        return look_of(file);
    } catch (const std::bad_alloc&) {
        return cannot_compare(LookProblem::out_of_memory);
    }
}
