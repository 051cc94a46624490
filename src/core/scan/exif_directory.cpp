#include "scan/exif_directory.h"

#include <QByteArray>

#include <initializer_list>

#include "scan/media_boxes.h"

namespace {

constexpr quint16 EXIF_POINTER = 0x8769;
constexpr quint16 TAKEN = 0x9003;
constexpr quint16 DIGITISED = 0x9004;
constexpr quint16 THUMBNAIL_OFFSET = 0x0201;  // JPEGInterchangeFormat
constexpr quint16 THUMBNAIL_LENGTH = 0x0202;  // JPEGInterchangeFormatLength
constexpr quint16 ASCII = 2;
constexpr quint16 SHORT = 3;
constexpr quint16 LONG = 4;
constexpr quint16 IFD = 13;  // the type some writers give a directory's offset
constexpr int ENTRY_BYTES = 12;
// A camera's directory holds some hundred entries; a count beyond this is no directory.
constexpr quint32 MAX_ENTRIES = 1024;
// A date is 20 bytes with its NUL; a longer text is read no further.
constexpr quint32 MAX_DATE_BYTES = 32;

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
std::optional<QDateTime> date_text_moment(const QByteArray& bytes) {
    const char* text = bytes.constData();
    if (bytes.size() < 10 || text[4] != ':' || text[7] != ':') {
        return std::nullopt;
    }
    const QDate date(digits_at(text, 4), digits_at(text + 5, 2), digits_at(text + 8, 2));
    if (!date.isValid()) {
        return std::nullopt;
    }
    QTime time(0, 0);
    if (bytes.size() >= 19 && text[13] == ':' && text[16] == ':') {
        const QTime read(digits_at(text + 11, 2), digits_at(text + 14, 2), digits_at(text + 17, 2));
        time = read.isValid() ? read : time;
    }
    return QDateTime(date, time);
}

struct Entry {
    quint16 type = 0;
    quint32 count = 0;
    quint32 value = 0;  // the value itself, or where it lies when it takes more than four bytes
};

// A TIFF structure read in its byte order, its offsets counted from its header and held within
// its span.
class Tiff {
  public:
    Tiff(BoundedSource& source, TiffSpan span, bool little_endian, quint32 first)
        : source(source), span(span), little_endian(little_endian), first(first) {}

    quint32 first_directory() const { return first; }

    quint32 number(QByteArrayView bytes, qsizetype at, int width) const {
        quint32 value = 0;
        for (int i = 0; i < width; ++i) {
            const auto byte = static_cast<quint8>(bytes[at + (little_endian ? width - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    std::optional<QByteArray> read(quint64 offset, quint64 count) {
        const auto length = static_cast<quint64>(span.end - span.start);
        if (offset > length || count > length - offset) {
            return std::nullopt;
        }
        return source.read(span.start + static_cast<qint64>(offset), static_cast<qint64>(count));
    }

    // The entries of the directory at offset, as they lie.
    std::optional<QByteArray> directory(quint32 offset) {
        const std::optional<QByteArray> count = read(offset, 2);
        if (!count) {
            return std::nullopt;
        }
        const quint32 entries = number(*count, 0, 2);
        if (entries > MAX_ENTRIES) {
            return std::nullopt;
        }
        return read(quint64{offset} + 2, quint64{entries} * ENTRY_BYTES);
    }

    // Where the directory after the one at offset lies (0: none), as its last four bytes say.
    std::optional<quint32> next_directory(quint32 offset, const QByteArray& entries) {
        const std::optional<QByteArray> next = read(quint64{offset} + 2 + entries.size(), 4);
        return next ? std::optional<quint32>(number(*next, 0, 4)) : std::nullopt;
    }

    // A directory's entry as a number (a short or a long, held in the entry itself).
    std::optional<quint32> value(const QByteArray& entries, quint16 tag) const {
        const std::optional<Entry> found = entry(entries, tag);
        if (!found || found->count != 1 || (found->type != SHORT && found->type != LONG)) {
            return std::nullopt;
        }
        // A short lies in the entry's first two bytes, in the structure's byte order.
        return found->type == SHORT && !little_endian ? found->value >> 16
               : found->type == SHORT                 ? found->value & 0xFFFF
                                                      : found->value;
    }

    std::optional<Entry> entry(const QByteArray& entries, quint16 tag) const {
        for (qsizetype at = 0; at + ENTRY_BYTES <= entries.size(); at += ENTRY_BYTES) {
            if (number(entries, at, 2) == tag) {
                return Entry{static_cast<quint16>(number(entries, at + 2, 2)),
                             number(entries, at + 4, 4), number(entries, at + 8, 4)};
            }
        }
        return std::nullopt;
    }

    std::optional<QDateTime> date(const QByteArray& entries, quint16 tag) {
        const std::optional<Entry> found = entry(entries, tag);
        // Ten characters at least: the day; more than four never fit in the entry itself.
        if (!found || found->type != ASCII || found->count < 10) {
            return std::nullopt;
        }
        const std::optional<QByteArray> text =
            read(found->value, std::min(found->count, MAX_DATE_BYTES));
        return text ? date_text_moment(*text) : std::nullopt;
    }

  private:
    BoundedSource& source;
    TiffSpan span;
    bool little_endian;
    quint32 first;  // where the first directory lies
};

// The TIFF structure a span holds; nothing when the span cannot hold one or starts no TIFF header.
std::optional<Tiff> tiff_in(BoundedSource& source, TiffSpan span) {
    if (span.start < 0 || span.end > source.size() || span.end - span.start < 8) {
        return std::nullopt;
    }
    const std::optional<QByteArray> head = source.read(span.start, 8);
    if (!head || !is_tiff_header(*head)) {
        return std::nullopt;
    }
    const bool little_endian = head->startsWith("II");
    Tiff tiff(source, span, little_endian, 0);
    return Tiff(source, span, little_endian, tiff.number(*head, 4, 4));
}

}  // namespace

bool is_tiff_header(QByteArrayView head) {
    if (head.size() < 4) {
        return false;
    }
    const QByteArrayView order = head.first(2);
    const QByteArrayView magic = head.sliced(2, 2);
    if (order == "II") {
        return magic == QByteArrayView("*\0", 2) || magic == QByteArrayView("U\0", 2) ||
               magic == "RO" || magic == "RS";
    }
    return order == "MM" && (magic == QByteArrayView("\0*", 2) || magic == "OR");
}

std::optional<QDateTime> exif_directory_moment(BoundedSource& source, TiffSpan span) {
    std::optional<Tiff> tiff = tiff_in(source, span);
    const std::optional<QByteArray> first =
        tiff ? tiff->directory(tiff->first_directory()) : std::nullopt;
    if (!first) {
        return std::nullopt;
    }
    std::optional<QByteArray> exif;
    if (const std::optional<Entry> pointer = tiff->entry(*first, EXIF_POINTER);
        pointer && (pointer->type == LONG || pointer->type == IFD) && pointer->count == 1) {
        exif = tiff->directory(pointer->value);
    }
    // Taken before digitised, wherever each is.
    for (const quint16 tag : {TAKEN, DIGITISED}) {
        if (exif) {
            if (const std::optional<QDateTime> moment = tiff->date(*exif, tag)) {
                return moment;
            }
        }
        if (const std::optional<QDateTime> moment = tiff->date(*first, tag)) {
            return moment;
        }
    }
    return std::nullopt;
}

std::optional<TiffSpan> exif_thumbnail(BoundedSource& source, TiffSpan span) {
    std::optional<Tiff> tiff = tiff_in(source, span);
    if (!tiff) {
        return std::nullopt;
    }
    const quint32 first_at = tiff->first_directory();
    const std::optional<QByteArray> first = tiff->directory(first_at);
    const std::optional<quint32> second_at =
        first ? tiff->next_directory(first_at, *first) : std::nullopt;
    if (!second_at || *second_at == 0 || *second_at == first_at) {
        return std::nullopt;
    }
    const std::optional<QByteArray> second = tiff->directory(*second_at);
    if (!second) {
        return std::nullopt;
    }
    const std::optional<quint32> offset = tiff->value(*second, THUMBNAIL_OFFSET);
    const std::optional<quint32> length = tiff->value(*second, THUMBNAIL_LENGTH);
    const qint64 room = span.end - span.start;
    if (!offset || !length || *length == 0 || *offset > room || *length > room - *offset) {
        return std::nullopt;
    }
    return TiffSpan{span.start + *offset, span.start + *offset + *length};
}
