#include "scan/date_taken.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>

#include <libexif/exif-data.h>

#include "platform/read_only_file.h"
#include "scan/media_boxes.h"

namespace {

const QByteArray EXIF_HEADER("Exif\0\0", 6);

enum class Container { none, jpeg, tiff, heif, movie };

Container container_of(const QString& suffix) {
    static const QSet<QString> jpeg = {".jpg", ".jpeg", ".jpe"};
    static const QSet<QString> tiff = {".cr2", ".nef", ".arw", ".dng", ".orf",
                                       ".rw2", ".pef", ".tif", ".tiff"};
    static const QSet<QString> heif = {".heic", ".heif", ".avif", ".hif"};
    static const QSet<QString> movie = {".mp4", ".mov", ".m4v", ".3gp"};
    if (jpeg.contains(suffix)) {
        return Container::jpeg;
    }
    if (tiff.contains(suffix)) {
        return Container::tiff;
    }
    if (heif.contains(suffix)) {
        return Container::heif;
    }
    return movie.contains(suffix) ? Container::movie : Container::none;
}

// What the first bytes of a file say it is, for a file whose name does not.
Container container_of_bytes(BoundedSource& source) {
    const std::optional<QByteArray> head = source.read(0, std::min<qint64>(source.size(), 12));
    if (!head || head->size() < 4) {
        return Container::none;
    }
    if (head->startsWith("\xFF\xD8\xFF")) {
        return Container::jpeg;
    }
    if (head->startsWith(QByteArray("II*\0", 4)) || head->startsWith(QByteArray("MM\0*", 4))) {
        return Container::tiff;
    }
    if (head->size() < 12 || head->mid(4, 4) != "ftyp") {
        return Container::none;
    }
    static const QSet<QByteArray> heif = {"heic", "heix", "heim", "heis", "mif1", "msf1", "avif"};
    return heif.contains(head->mid(8, 4)) ? Container::heif : Container::movie;
}

// The Exif segment of a JPEG ("Exif\0\0" and what follows), found by walking its markers.
std::optional<QByteArray> jpeg_exif_block(BoundedSource& source) {
    const std::optional<QByteArray> start = source.read(0, 2);
    if (!start || static_cast<quint8>((*start)[0]) != 0xFF ||
        static_cast<quint8>((*start)[1]) != 0xD8) {
        return std::nullopt;
    }
    for (qint64 at = 2;;) {
        const std::optional<QByteArray> marker = source.read(at, 4);
        if (!marker || static_cast<quint8>((*marker)[0]) != 0xFF) {
            return std::nullopt;
        }
        const quint8 kind = static_cast<quint8>((*marker)[1]);
        const qint64 length =
            (static_cast<quint8>((*marker)[2]) << 8) | static_cast<quint8>((*marker)[3]);
        // The image data starts at SOS: no Exif segment comes after it.
        if (kind == 0xDA || kind == 0xD9 || length < 2) {
            return std::nullopt;
        }
        if (kind == 0xE1 && length > 8) {
            const std::optional<QByteArray> segment = source.read(at + 4, length - 2);
            if (segment && segment->startsWith(EXIF_HEADER)) {
                return segment;
            }
        }
        at += 2 + length;
    }
}

std::optional<QByteArray> tiff_exif_block(BoundedSource& source, qint64 length) {
    const std::optional<QByteArray> head = source.read(0, std::min(source.size(), length));
    if (!head || head->size() < 8 || !(head->startsWith("II") || head->startsWith("MM"))) {
        return std::nullopt;
    }
    return EXIF_HEADER + *head;
}

std::optional<QDateTime> plausible(const QDateTime& moment, const QDate& latest) {
    const QDate date = moment.date();
    if (!date.isValid() || date.year() < 1990 || date > latest) {
        return std::nullopt;
    }
    return moment;
}

// The number of count digits at text; -1 where one is no digit.
int digits_at(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "yyyy:MM:dd HH:mm:ss", the time where it is there and valid (midnight otherwise). Read by hand:
// a general date format costs more than the rest of a photo's reading.
std::optional<QDateTime> exif_text_moment(ExifData* data, ExifTag tag) {
    const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag);
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr ||
        entry->size < 10) {
        return std::nullopt;
    }
    const char* text = reinterpret_cast<const char*>(entry->data);
    if (text[4] != ':' || text[7] != ':') {
        return std::nullopt;
    }
    const QDate date(digits_at(text, 4), digits_at(text + 5, 2), digits_at(text + 8, 2));
    if (!date.isValid()) {
        return std::nullopt;
    }
    QTime time(0, 0);
    if (entry->size >= 19 && text[13] == ':' && text[16] == ':') {
        const QTime read(digits_at(text + 11, 2), digits_at(text + 14, 2), digits_at(text + 17, 2));
        time = read.isValid() ? read : time;
    }
    return QDateTime(date, time);
}

std::optional<QDateTime> moment_in(BoundedSource& source, const QString& lower_suffix,
                                   const QDate& latest) {
    Container container = container_of(lower_suffix);
    if (container == Container::none) {
        container = container_of_bytes(source);
    }
    std::optional<QByteArray> block;
    switch (container) {
        case Container::jpeg:
            block = jpeg_exif_block(source);
            break;
        case Container::tiff:
            block = tiff_exif_block(source, DATE_READ_BUDGET);
            break;
        case Container::heif:
            if (const std::optional<QByteArray> tiff = heif_exif_tiff(source)) {
                block = EXIF_HEADER + *tiff;
            }
            break;
        case Container::movie:
            if (const std::optional<qint64> seconds = movie_creation_time(source)) {
                return plausible(QDateTime::fromSecsSinceEpoch(*seconds), latest);
            }
            return std::nullopt;
        case Container::none:
            break;
    }
    if (!block) {
        return std::nullopt;
    }
    const std::optional<QDateTime> moment = exif_block_moment(*block);
    return moment ? plausible(*moment, latest) : std::nullopt;
}

}  // namespace

bool has_content_date(const QString& lower_suffix) {
    return container_of(lower_suffix) != Container::none;
}

std::optional<QDate> exif_block_date(const QByteArray& block) {
    const std::optional<QDateTime> moment = exif_block_moment(block);
    return moment ? std::optional<QDate>(moment->date()) : std::nullopt;
}

std::optional<QDateTime> exif_block_moment(const QByteArray& block) {
    ExifData* data = exif_data_new();
    if (data == nullptr) {
        return std::nullopt;
    }
    // Read only: nothing of the block is to be repaired or rewritten.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(block.constData()),
                        static_cast<unsigned int>(block.size()));
    std::optional<QDateTime> moment = exif_text_moment(data, EXIF_TAG_DATE_TIME_ORIGINAL);
    if (!moment) {
        moment = exif_text_moment(data, EXIF_TAG_DATE_TIME_DIGITIZED);
    }
    exif_data_unref(data);
    return moment;
}

std::optional<QDate> content_date(const NativePath& path, const QString& lower_suffix,
                                  const QDate& latest) {
    const std::optional<QDateTime> moment = content_moment(path, lower_suffix, latest);
    return moment ? std::optional<QDate>(moment->date()) : std::nullopt;
}

std::optional<QDateTime> content_moment(const NativePath& path, const QString& lower_suffix,
                                        const QDate& latest) {
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    BoundedSource source(file.size(), DATE_READ_BUDGET,
                         [&file](qint64 offset, void* data, qint64 count) {
                             return file.read_at(offset, data, count);
                         });
    try {
        return moment_in(source, lower_suffix, latest);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QDate> content_date_in(BoundedSource& source, const QString& lower_suffix,
                                     const QDate& latest) {
    // Whatever a file makes its reader do (run out of memory included), it is that file's date
    // alone that is not found.
    try {
        const std::optional<QDateTime> moment = moment_in(source, lower_suffix, latest);
        return moment ? std::optional<QDate>(moment->date()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}
