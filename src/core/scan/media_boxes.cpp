#include "scan/media_boxes.h"

#include <QByteArrayView>
#include <QList>

#include <cstring>
#include <limits>

namespace {

// Seconds from 1904-01-01 (the movie format's epoch) to 1970-01-01.
constexpr qint64 MOVIE_EPOCH_OFFSET = 2082844800;
// No level of a real file has more boxes than this; a hostile one is not walked further.
constexpr int MAX_BOXES = 4096;
// A real item lies in one extent or a few; a hostile one may list thousands naming the same bytes.
constexpr quint64 MAX_EXTENTS = 64;
// The most an item's bytes are assembled to, wherever they come from.
constexpr qint64 MAX_ITEM_BYTES = 1024 * 1024;

quint64 big_endian(QByteArrayView bytes, qsizetype at, int width) {
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    }
    return value;
}

quint64 little_endian(QByteArrayView bytes, qsizetype at, int width) {
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    }
    return value;
}

// The TIFF structure of an Exif chunk of length bytes at start; past the "Exif\0\0" that some
// writers put before it as a JPEG has it.
TiffSpan exif_payload(BoundedSource& source, qint64 start, qint64 length) {
    const qint64 end = start + length;
    if (length >= 6) {
        const std::optional<QByteArray> head = source.read(start, 6);
        if (head && *head == QByteArrayView("Exif\0\0", 6)) {
            start += 6;
        }
    }
    return {start, end};
}

struct Box {
    QByteArray type;
    qint64 start = 0;  // of its header
    qint64 body = 0;   // of its content
    qint64 end = 0;    // one past its last byte
};

// The box whose header starts at offset within [offset, limit), read through read_header.
template <typename ReadHeader>
std::optional<Box> box_at(qint64 offset, qint64 limit, ReadHeader read_header) {
    if (limit - offset < 8) {
        return std::nullopt;
    }
    const std::optional<QByteArray> head = read_header(offset, 8);
    if (!head) {
        return std::nullopt;
    }
    Box box;
    box.start = offset;
    box.type = head->mid(4, 4);
    quint64 size = big_endian(*head, 0, 4);
    box.body = offset + 8;
    if (size == 1) {
        const std::optional<QByteArray> large = read_header(offset + 8, 8);
        if (!large) {
            return std::nullopt;
        }
        size = big_endian(*large, 0, 8);
        box.body += 8;
    } else if (size == 0) {
        size = static_cast<quint64>(limit - offset);  // to the end of what holds it
    }
    if (size < static_cast<quint64>(box.body - offset) ||
        size > static_cast<quint64>(limit - offset)) {
        return std::nullopt;
    }
    box.end = offset + static_cast<qint64>(size);
    return box;
}

// Finds the first box of a type among the boxes in [from, to), their headers read by read_header.
template <typename ReadHeader>
std::optional<Box> find_box(qint64 from, qint64 to, const char* type, ReadHeader read_header) {
    int count = 0;
    for (qint64 at = from; at < to && count < MAX_BOXES; ++count) {
        const std::optional<Box> box = box_at(at, to, read_header);
        if (!box) {
            return std::nullopt;
        }
        if (box->type == type) {
            return box;
        }
        at = box->end;
    }
    return std::nullopt;
}

// Among the boxes of a file.
std::optional<Box> find_in_file(BoundedSource& source, qint64 from, qint64 to, const char* type) {
    return find_box(from, to, type,
                    [&source](qint64 at, qint64 count) { return source.read(at, count); });
}

// Among boxes held in memory: a box's offsets count from the start of bytes.
std::optional<Box> find_in_memory(QByteArrayView bytes, qint64 from, qint64 to, const char* type) {
    return find_box(from, to, type, [bytes](qint64 at, qint64 count) -> std::optional<QByteArray> {
        if (at < 0 || count < 0 || at + count > bytes.size()) {
            return std::nullopt;
        }
        return bytes.sliced(at, count).toByteArray();
    });
}

// Reads fields one after the other from a box's content; any read past its end fails the rest.
class Fields {
  public:
    Fields(QByteArrayView bytes, qint64 at, qint64 end) : bytes(bytes), at(at), end(end) {}
    std::optional<quint64> next(int width) {
        if (width == 0) {
            return 0;
        }
        if (width < 0 || at + width > end || at + width > bytes.size()) {
            return std::nullopt;
        }
        const quint64 value = big_endian(bytes, at, width);
        at += width;
        return value;
    }
    bool skip(qint64 count) {
        if (at + count > end) {
            return false;
        }
        at += count;
        return true;
    }
    std::optional<QByteArray> four_cc() {
        if (at + 4 > end || at + 4 > bytes.size()) {
            return std::nullopt;
        }
        const QByteArray value = bytes.sliced(at, 4).toByteArray();
        at += 4;
        return value;
    }

  private:
    QByteArrayView bytes;
    qint64 at;
    qint64 end;
};

// The item id of the Exif item in an "iinf" box.
std::optional<quint64> exif_item_id(QByteArrayView meta, const Box& iinf) {
    Fields fields(meta, iinf.body, iinf.end);
    const std::optional<quint64> version = fields.next(1);
    if (!version || !fields.skip(3)) {
        return std::nullopt;
    }
    const std::optional<quint64> entries = fields.next(*version == 0 ? 2 : 4);
    if (!entries) {
        return std::nullopt;
    }
    qint64 at = iinf.body + 4 + (*version == 0 ? 2 : 4);
    for (quint64 i = 0; i < *entries && i < MAX_BOXES; ++i) {
        const std::optional<Box> infe = find_in_memory(meta, at, iinf.end, "infe");
        if (!infe) {
            return std::nullopt;
        }
        Fields entry(meta, infe->body, infe->end);
        const std::optional<quint64> infe_version = entry.next(1);
        if (infe_version && *infe_version >= 2 && entry.skip(3)) {
            const std::optional<quint64> id = entry.next(*infe_version == 2 ? 2 : 4);
            if (id && entry.skip(2)) {
                const std::optional<QByteArray> type = entry.four_cc();
                if (type && *type == "Exif") {
                    return id;
                }
            }
        }
        at = infe->end;
    }
    return std::nullopt;
}

struct Extent {
    quint64 offset;
    quint64 length;
};

// Where an item's bytes lie, from an "iloc" box: the extents, and whether they count from the
// start of the "idat" box's content rather than the file's.
std::optional<std::pair<QList<Extent>, bool>> item_extents(QByteArrayView meta, const Box& iloc,
                                                           quint64 wanted) {
    Fields fields(meta, iloc.body, iloc.end);
    const std::optional<quint64> version = fields.next(1);
    const std::optional<quint64> sizes = fields.skip(3) ? fields.next(1) : std::nullopt;
    const std::optional<quint64> more_sizes = fields.next(1);
    if (!version || !sizes || !more_sizes || *version > 2) {
        return std::nullopt;
    }
    const int offset_size = static_cast<int>(*sizes >> 4);
    const int length_size = static_cast<int>(*sizes & 15);
    const int base_offset_size = static_cast<int>(*more_sizes >> 4);
    const int index_size = *version == 0 ? 0 : static_cast<int>(*more_sizes & 15);
    for (const int size : {offset_size, length_size, base_offset_size, index_size}) {
        if (size != 0 && size != 4 && size != 8) {
            return std::nullopt;
        }
    }
    const std::optional<quint64> items = fields.next(*version < 2 ? 2 : 4);
    if (!items) {
        return std::nullopt;
    }
    for (quint64 i = 0; i < *items && i < MAX_BOXES; ++i) {
        const std::optional<quint64> id = fields.next(*version < 2 ? 2 : 4);
        std::optional<quint64> method = 0;
        if (*version >= 1) {
            method = fields.next(2);
        }
        const bool skipped = fields.skip(2);  // data reference index
        const std::optional<quint64> base = fields.next(base_offset_size);
        const std::optional<quint64> count = fields.next(2);
        if (!id || !method || !skipped || !base || !count || *count > MAX_EXTENTS) {
            return std::nullopt;
        }
        QList<Extent> extents;
        for (quint64 e = 0; e < *count; ++e) {
            const std::optional<quint64> index = fields.next(index_size);
            const std::optional<quint64> offset = fields.next(offset_size);
            const std::optional<quint64> length = fields.next(length_size);
            if (!index || !offset || !length) {
                return std::nullopt;
            }
            // A length of zero would mean "to the end of the file": no Exif block is that.
            if (*length == 0 || *base > std::numeric_limits<quint64>::max() - *offset) {
                return std::nullopt;
            }
            extents.append({*base + *offset, *length});
        }
        if (*id == wanted) {
            if ((*method & 15) > 1) {
                return std::nullopt;  // items made of other items are no Exif block
            }
            return std::make_pair(extents, (*method & 15) == 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> BoundedSource::read(qint64 offset, qint64 count) {
    if (offset < 0 || count < 0 || offset > file_size || count > file_size - offset) {
        return std::nullopt;
    }
    if (offset >= window_at && offset + count <= window_at + window.size()) {
        // Read again from memory, but counted all the same: a file that names the same bytes
        // many times must not be joined into more than the budget.
        if (count > budget) {
            return std::nullopt;
        }
        budget -= count;
        return window.mid(offset - window_at, count);
    }
    const qint64 length = std::min(std::max(count, WINDOW), file_size - offset);
    if (length > budget) {
        return std::nullopt;
    }
    budget -= length;
    QByteArray bytes(length, Qt::Uninitialized);
    if (read_bytes(offset, bytes.data(), length) != length) {
        return std::nullopt;
    }
    window = std::move(bytes);
    window_at = offset;
    return window.left(count);
}

BoundedSource bytes_source(const QByteArray& bytes, qint64 budget) {
    return BoundedSource(bytes.size(), budget, [&bytes](qint64 offset, void* data, qint64 count) {
        std::memcpy(data, bytes.constData() + offset, static_cast<size_t>(count));
        return count;
    });
}

std::optional<QByteArray> heif_exif_tiff(BoundedSource& source) {
    const std::optional<Box> meta_box = find_in_file(source, 0, source.size(), "meta");
    if (!meta_box) {
        return std::nullopt;
    }
    const std::optional<QByteArray> read =
        source.read(meta_box->start, meta_box->end - meta_box->start);
    if (!read) {
        return std::nullopt;
    }
    const QByteArrayView meta(*read);
    // Offsets within the copy: its content starts after the header and four bytes of version
    // and flags.
    const qint64 first = meta_box->body - meta_box->start + 4;
    const std::optional<Box> iinf = find_in_memory(meta, first, meta.size(), "iinf");
    const std::optional<Box> iloc = find_in_memory(meta, first, meta.size(), "iloc");
    if (!iinf || !iloc) {
        return std::nullopt;
    }
    const std::optional<quint64> id = exif_item_id(meta, *iinf);
    const auto extents = id ? item_extents(meta, *iloc, *id) : std::nullopt;
    if (!extents) {
        return std::nullopt;
    }
    QByteArray item;
    std::optional<Box> idat;
    if (extents->second) {
        idat = find_in_memory(meta, first, meta.size(), "idat");
        if (!idat) {
            return std::nullopt;
        }
    }
    for (const Extent& extent : extents->first) {
        if (extent.offset > static_cast<quint64>(std::numeric_limits<qint64>::max()) ||
            extent.length > static_cast<quint64>(MAX_ITEM_BYTES - item.size())) {
            return std::nullopt;
        }
        const auto offset = static_cast<qint64>(extent.offset);
        const auto length = static_cast<qint64>(extent.length);
        if (idat) {
            const qint64 body = idat->end - idat->body;
            if (offset > body || length > body - offset) {
                return std::nullopt;
            }
            item += meta.sliced(idat->body + offset, length).toByteArray();
        } else {
            const std::optional<QByteArray> part = source.read(offset, length);
            if (!part) {
                return std::nullopt;
            }
            item += *part;
        }
    }
    // The item starts with the offset of the TIFF header after its own four bytes.
    if (item.size() < 4) {
        return std::nullopt;
    }
    const quint64 skip = big_endian(item, 0, 4);
    if (skip > static_cast<quint64>(item.size() - 4)) {
        return std::nullopt;
    }
    return item.mid(4 + static_cast<qsizetype>(skip));
}

std::optional<qint64> movie_creation_time(BoundedSource& source) {
    const std::optional<Box> moov = find_in_file(source, 0, source.size(), "moov");
    const std::optional<Box> mvhd =
        moov ? find_in_file(source, moov->body, moov->end, "mvhd") : std::nullopt;
    if (!mvhd || mvhd->end - mvhd->body < 12) {
        return std::nullopt;
    }
    const std::optional<QByteArray> head = source.read(mvhd->body, 12);
    if (!head) {
        return std::nullopt;
    }
    quint64 seconds = big_endian(*head, 4, 4);
    if (static_cast<quint8>((*head)[0]) == 1) {
        const std::optional<QByteArray> wide =
            mvhd->end - mvhd->body >= 12 ? source.read(mvhd->body + 4, 8) : std::nullopt;
        if (!wide) {
            return std::nullopt;
        }
        seconds = big_endian(*wide, 0, 8);
    }
    if (seconds == 0 || seconds > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return static_cast<qint64>(seconds) - MOVIE_EPOCH_OFFSET;
}

std::optional<TiffSpan> jpeg_exif(BoundedSource& source) {
    static const QByteArray exif_header("Exif\0\0", 6);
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
        const qint64 end = at + 2 + length;
        if (kind == 0xE1 && length > 8 && end <= source.size()) {
            const std::optional<QByteArray> header = source.read(at + 4, exif_header.size());
            if (header && *header == exif_header) {
                return TiffSpan{at + 4 + exif_header.size(), end};
            }
        }
        at = end;
    }
}

std::optional<TiffSpan> png_exif(BoundedSource& source) {
    const std::optional<QByteArray> signature = source.read(0, 8);
    if (!signature || *signature != QByteArrayView("\x89PNG\r\n\x1A\n", 8)) {
        return std::nullopt;
    }
    // Each chunk: its length, its type, its data and four bytes of checksum.
    qint64 at = 8;
    for (int count = 0; count < MAX_BOXES; ++count) {
        const std::optional<QByteArray> head = source.read(at, 8);
        if (!head) {
            return std::nullopt;
        }
        const quint64 length = big_endian(*head, 0, 4);
        const QByteArrayView type = QByteArrayView(*head).sliced(4, 4);
        const qint64 data = at + 8;
        if (length > static_cast<quint64>(source.size() - data)) {
            return std::nullopt;
        }
        if (type == "eXIf") {
            return exif_payload(source, data, static_cast<qint64>(length));
        }
        // Walking the image data would read a screenshot whole to find no date.
        if (type == "IDAT" || type == "IEND") {
            return std::nullopt;
        }
        at = data + static_cast<qint64>(length) + 4;
    }
    return std::nullopt;
}

std::optional<TiffSpan> webp_exif(BoundedSource& source) {
    const std::optional<QByteArray> head = source.read(0, 12);
    if (!head || !head->startsWith("RIFF") || QByteArrayView(*head).sliced(8, 4) != "WEBP") {
        return std::nullopt;
    }
    const qint64 end =
        std::min<qint64>(source.size(), 8 + static_cast<qint64>(little_endian(*head, 4, 4)));
    // Each chunk: its type, its size, its data and a byte of padding after an odd size.
    qint64 at = 12;
    for (int count = 0; count < MAX_BOXES && end - at >= 8; ++count) {
        const std::optional<QByteArray> chunk = source.read(at, 8);
        if (!chunk) {
            return std::nullopt;
        }
        const QByteArrayView type = QByteArrayView(*chunk).first(4);
        const quint64 size = little_endian(*chunk, 4, 4);
        const qint64 data = at + 8;
        if (size > static_cast<quint64>(end - data)) {
            return std::nullopt;
        }
        if (count == 0) {
            constexpr char EXIF_FLAG = 0x08;
            const std::optional<QByteArray> flags =
                type == "VP8X" && size >= 1 ? source.read(data, 1) : std::nullopt;
            if (!flags || ((*flags)[0] & EXIF_FLAG) == 0) {
                return std::nullopt;
            }
        } else if (type == "EXIF") {
            return exif_payload(source, data, static_cast<qint64>(size));
        }
        at = data + static_cast<qint64>(size + (size & 1));
    }
    return std::nullopt;
}
