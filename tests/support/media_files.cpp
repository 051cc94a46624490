#include "support/media_files.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

void append_le(QByteArray& bytes, quint64 value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

void append_be(QByteArray& bytes, quint64 value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

void append_in_order(QByteArray& bytes, quint64 value, int width, bool little_endian) {
    little_endian ? append_le(bytes, value, width) : append_be(bytes, value, width);
}

// CRC-32 as PNG's chunks carry it (of the type and the data).
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffff;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320 : 0);
        }
    }
    return ~crc;
}

QByteArray png_chunk(const char* type, const QByteArray& data) {
    QByteArray chunk;
    append_be(chunk, static_cast<quint64>(data.size()), 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk.append(typed);
    append_be(chunk, crc32(typed), 4);
    return chunk;
}

QByteArray riff_chunk(const char* type, const QByteArray& data) {
    QByteArray chunk(type, 4);
    append_le(chunk, static_cast<quint64>(data.size()), 4);
    chunk.append(data);
    if (data.size() % 2 == 1) {
        chunk.append('\0');
    }
    return chunk;
}

QByteArray exif_profile(const QByteArray& date, bool exif_id) {
    return (exif_id ? QByteArray("Exif\0\0", 6) : QByteArray()) + tiff_with_date(date);
}

QByteArray box(const char* type, const QByteArray& body) {
    QByteArray bytes;
    append_be(bytes, 8 + body.size(), 4);
    bytes.append(type, 4);
    return bytes + body;
}

QByteArray full_box(const char* type, int version, const QByteArray& body) {
    QByteArray head;
    append_be(head, static_cast<quint64>(version) << 24, 4);
    return box(type, head + body);
}

// How an Exif item's content starts: the offset of its TIFF header, then "Exif\0\0".
QByteArray exif_item_head() {
    QByteArray payload;
    append_be(payload, 6, 4);
    payload.append(QByteArray("Exif\0\0", 6));
    return payload;
}

// The "iinf" box naming item 1 as the Exif item.
QByteArray exif_item_info() {
    QByteArray infe_body;
    append_be(infe_body, 1, 2);  // item id
    append_be(infe_body, 0, 2);  // protection
    infe_body.append("Exif");
    infe_body.append('\0');
    QByteArray iinf_body;
    append_be(iinf_body, 1, 2);
    iinf_body.append(full_box("infe", 2, infe_body));
    return full_box("iinf", 0, iinf_body);
}

}  // namespace

QByteArray tiff_file(const QByteArray& date, const TiffLayout& layout) {
    const bool little = layout.header.startsWith("II");
    const auto append = [little](QByteArray& bytes, quint64 value, int width) {
        append_in_order(bytes, value, width, little);
    };
    QByteArray t = layout.header.left(4);
    append(t, 8, 4);
    // The first directory at 8: one entry, the date or the pointer to the Exif directory; it
    // ends at 26.
    append(t, 1, 2);
    if (layout.in_first) {
        append(t, layout.tag, 2);
        append(t, 2, 2);
        append(t, 20, 4);
        append(t, 26, 4);
    } else {
        append(t, 0x8769, 2);
        append(t, 4, 2);
        append(t, 1, 4);
        append(t, static_cast<quint64>(layout.exif_at), 4);
    }
    append(t, 0, 4);
    if (!layout.in_first) {
        t.append(QByteArray(std::max<qint64>(0, layout.exif_at - t.size()), '\0'));
        // The Exif directory: one ASCII entry of 20 bytes right after it.
        append(t, 1, 2);
        append(t, layout.tag, 2);
        append(t, 2, 2);
        append(t, 20, 4);
        append(t, static_cast<quint64>(layout.exif_at + 18), 4);
        append(t, 0, 4);
    }
    t.append(date.left(19).leftJustified(19, ' '));
    t.append('\0');
    return t;
}

QByteArray tiff_with_date(const QByteArray& date, quint16 tag) {
    TiffLayout layout;
    layout.tag = tag;
    return tiff_file(date, layout);
}

QByteArray tiff_with_entries(quint64 count, quint16 tag, quint16 type, quint32 items,
                             quint32 value) {
    QByteArray t("II*\0", 4);
    append_le(t, 8, 4);
    append_le(t, count, 2);
    QByteArray entry;
    append_le(entry, tag, 2);
    append_le(entry, type, 2);
    append_le(entry, items, 4);
    append_le(entry, value, 4);
    t.append(entry.repeated(static_cast<qsizetype>(count)));
    append_le(t, 0, 4);
    return t;
}

QByteArray png_with_date(const QByteArray& date, bool exif_id) {
    QByteArray header;
    append_be(header, 1, 4);  // width
    append_be(header, 1, 4);  // height
    header.append(QByteArray("\x08\x02\0\0\0", 5));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) +
           png_chunk("eXIf", exif_profile(date, exif_id)) +
           png_chunk("IDAT", QByteArray("\x78\x9c\x63\x60\x60\x60\0\0\0\x04\0\x01", 12)) +
           png_chunk("IEND", {});
}

QByteArray webp_with_date(const QByteArray& date, bool exif_id) {
    QByteArray canvas;
    canvas.append('\x08');  // Exif
    canvas.append(QByteArray(3, '\0'));
    append_le(canvas, 0, 3);  // width less one
    append_le(canvas, 0, 3);  // height less one
    const QByteArray chunks = riff_chunk("VP8X", canvas) + riff_chunk("VP8 ", QByteArray(15, 'v')) +
                              riff_chunk("EXIF", exif_profile(date, exif_id));
    QByteArray webp("RIFF");
    append_le(webp, static_cast<quint64>(4 + chunks.size()), 4);
    return webp + "WEBP" + chunks;
}

QByteArray jpeg_with_date(const QByteArray& date) {
    QByteArray jpeg("\xFF\xD8", 2);
    const QByteArray jfif("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    jpeg.append("\xFF\xE0", 2);
    append_be(jpeg, 2 + jfif.size(), 2);
    jpeg.append(jfif);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff_with_date(date);
    jpeg.append("\xFF\xE1", 2);
    append_be(jpeg, 2 + exif.size(), 2);
    jpeg.append(exif);
    jpeg.append("\xFF\xDA\x00\x02\x11\x22\xFF\xD9", 8);
    return jpeg;
}

QByteArray heic_with_date(const QByteArray& date) {
    return heic_with_exif(tiff_with_date(date));
}

QByteArray heic_with_exif(const QByteArray& tiff) {
    const QByteArray payload = exif_item_head() + tiff;
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    QByteArray hdlr_body(4, '\0');
    hdlr_body.append("pict");
    hdlr_body.append(QByteArray(13, '\0'));
    const QByteArray hdlr = full_box("hdlr", 0, hdlr_body);
    const QByteArray iinf = exif_item_info();
    // The iloc's size is known before the offset it holds: 8 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4.
    const int iloc_size = 30;
    const int meta_size = 12 + hdlr.size() + iinf.size() + iloc_size;
    const int payload_offset = ftyp.size() + meta_size + 8;
    QByteArray iloc_body;
    iloc_body.append(static_cast<char>(0x44));  // offsets and lengths of four bytes
    iloc_body.append('\0');                     // no base offset
    append_be(iloc_body, 1, 2);                 // items
    append_be(iloc_body, 1, 2);                 // item id
    append_be(iloc_body, 0, 2);                 // data reference
    append_be(iloc_body, 1, 2);                 // extents
    append_be(iloc_body, payload_offset, 4);
    append_be(iloc_body, payload.size(), 4);
    const QByteArray iloc = full_box("iloc", 0, iloc_body);
    const QByteArray meta = full_box("meta", 0, hdlr + iinf + iloc);
    return ftyp + meta + box("mdat", payload);
}

QByteArray heic_with_many_extents(int items, int extents, qint64 payload_size, bool zero_width) {
    QByteArray payload = exif_item_head() + tiff_with_date("2019:07:14 10:20:30");
    payload.append(QByteArray(std::max<qint64>(0, payload_size - payload.size()), '\0'));
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    const QByteArray iinf = exif_item_info();
    const qint64 extent_bytes = zero_width ? 0 : 8;
    const qint64 iloc_size = 12 + 4 + qint64{items} * (6 + extents * extent_bytes);
    const qint64 payload_offset = ftyp.size() + 12 + iinf.size() + iloc_size + 8;
    QByteArray iloc_body;
    iloc_body.append(static_cast<char>(zero_width ? 0x00 : 0x44));
    iloc_body.append('\0');
    append_be(iloc_body, static_cast<quint64>(items), 2);
    for (int item = items; item >= 1; --item) {
        append_be(iloc_body, static_cast<quint64>(item), 2);
        append_be(iloc_body, 0, 2);
        append_be(iloc_body, static_cast<quint64>(extents), 2);
        for (int e = 0; e < extents && !zero_width; ++e) {
            append_be(iloc_body, static_cast<quint64>(payload_offset), 4);
            append_be(iloc_body, static_cast<quint64>(payload.size()), 4);
        }
    }
    const QByteArray meta = full_box("meta", 0, iinf + full_box("iloc", 0, iloc_body));
    return ftyp + meta + box("mdat", payload);
}

QByteArray mp4_made_at(qint64 seconds_since_1970, int version, int padding) {
    const quint64 seconds = static_cast<quint64>(seconds_since_1970 + 2082844800);
    QByteArray mvhd_body;
    append_be(mvhd_body, seconds, version == 1 ? 8 : 4);  // created
    append_be(mvhd_body, seconds, version == 1 ? 8 : 4);  // modified
    append_be(mvhd_body, 1000, 4);                        // time scale
    append_be(mvhd_body, 0, version == 1 ? 8 : 4);        // duration
    mvhd_body.append(QByteArray(80, '\0'));
    const QByteArray moov = box("moov", full_box("mvhd", version, mvhd_body));
    return box("ftyp", QByteArray("isom\0\0\0\0isom", 12)) + box("mdat", QByteArray(padding, 'm')) +
           moov;
}

void write_photo_group(const QString& folder) {
    QDir().mkpath(folder);
    const std::pair<const char*, QByteArray> files[] = {
        {"IMG_1.JPG", jpeg_with_date("2021:05:11 22:48:13")},
        {"IMG_1.CR2", "raw"},
        {"IMG_1.xmp", "<x/>"}};
    for (const auto& [name, content] : files) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(content);
        }
    }
}
