#include "content/zip_archive.h"

#include <zlib.h>

#include "content/content_limits.h"
#include "platform/read_only_file.h"

namespace {

constexpr quint32 END_SIGNATURE = 0x06054b50;
constexpr quint32 ENTRY_SIGNATURE = 0x02014b50;
constexpr quint32 LOCAL_SIGNATURE = 0x04034b50;
constexpr qint64 END_SIZE = 22;
constexpr qint64 MAX_COMMENT = 0xFFFF;
constexpr qint64 ENTRY_SIZE = 46;
constexpr qint64 LOCAL_SIZE = 30;
// Names and extras of MAX_MEMBERS members of sensible names: more is no document's directory.
constexpr qint64 MAX_DIRECTORY_BYTES = 8 * 1024 * 1024;
constexpr qint64 CHUNK = 64 * 1024;
constexpr quint16 ENCRYPTED_FLAG = 0x0001;
constexpr quint16 STORED = 0;
constexpr quint16 DEFLATED = 8;

quint16 u16(const QByteArray& bytes, qint64 at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray& bytes, qint64 at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) |
           (static_cast<quint32>(p[2]) << 16) | (static_cast<quint32>(p[3]) << 24);
}

// Exactly count bytes at offset, or nothing.
std::optional<QByteArray> read_exactly(const ReadOnlyFile& file, qint64 offset, qint64 count) {
    if (offset < 0 || count < 0 || offset > file.size() || count > file.size() - offset) {
        return std::nullopt;
    }
    QByteArray bytes(count, Qt::Uninitialized);
    if (file.read_at(offset, bytes.data(), count) != count) {
        return std::nullopt;
    }
    return bytes;
}

Failure damaged() {
    return content_failure(ContentProblem::damaged);
}

}  // namespace

Result<ZipArchive> ZipArchive::open(const ReadOnlyFile& file) {
    const qint64 tail_size = std::min(file.size(), END_SIZE + MAX_COMMENT);
    const std::optional<QByteArray> tail = read_exactly(file, file.size() - tail_size, tail_size);
    if (!tail || tail_size < END_SIZE) {
        return damaged();
    }
    qint64 end = -1;
    for (qint64 at = tail_size - END_SIZE; at >= 0; --at) {
        if (u32(*tail, at) == END_SIGNATURE) {
            end = at;
            break;
        }
    }
    if (end < 0) {
        return damaged();
    }
    const qint64 count = u16(*tail, end + 10);
    const qint64 directory_size = u32(*tail, end + 12);
    const qint64 directory_offset = u32(*tail, end + 16);
    if (count > MAX_MEMBERS) {
        return content_failure(ContentProblem::too_many_members);
    }
    if (directory_size > MAX_DIRECTORY_BYTES) {
        return damaged();
    }
    const std::optional<QByteArray> directory =
        read_exactly(file, directory_offset, directory_size);
    if (!directory) {
        return damaged();  // a zip64 archive's directory lies elsewhere: none of a document's
    }
    ZipArchive archive(file);
    qint64 at = 0;
    for (qint64 i = 0; i < count; ++i) {
        if (at + ENTRY_SIZE > directory_size || u32(*directory, at) != ENTRY_SIGNATURE) {
            return damaged();
        }
        Member member;
        member.flags = u16(*directory, at + 8);
        member.method = u16(*directory, at + 10);
        member.crc = u32(*directory, at + 16);
        member.packed = u32(*directory, at + 20);
        member.unpacked = u32(*directory, at + 24);
        const qint64 name_size = u16(*directory, at + 28);
        const qint64 rest = qint64{u16(*directory, at + 30)} + u16(*directory, at + 32);
        member.header_offset = u32(*directory, at + 42);
        if (at + ENTRY_SIZE + name_size + rest > directory_size) {
            return damaged();
        }
        const QString name = QString::fromUtf8(directory->constData() + at + ENTRY_SIZE, name_size);
        if (!archive.members.contains(name)) {
            archive.order.append(name);
        }
        archive.members.insert(name, member);
        at += ENTRY_SIZE + name_size + rest;
    }
    return archive;
}

Result<QByteArray> ZipArchive::read(const QString& name, const QDeadlineTimer& deadline) const {
    const auto found = members.constFind(name);
    if (found == members.cend()) {
        return damaged();
    }
    const Member& member = *found;
    if ((member.flags & ENCRYPTED_FLAG) != 0) {
        return content_failure(ContentProblem::encrypted);
    }
    if (member.unpacked > MAX_MEMBER_BYTES) {
        return content_failure(ContentProblem::member_too_large);
    }
    const std::optional<QByteArray> local = read_exactly(*file, member.header_offset, LOCAL_SIZE);
    if (!local || u32(*local, 0) != LOCAL_SIGNATURE) {
        return damaged();
    }
    const qint64 offset =
        member.header_offset + LOCAL_SIZE + u16(*local, 26) + qint64{u16(*local, 28)};
    if (offset > file->size() || member.packed > file->size() - offset) {
        return damaged();
    }
    Result<QByteArray> bytes = damaged();
    if (member.method == STORED && member.packed == member.unpacked) {
        if (std::optional<QByteArray> stored = read_exactly(*file, offset, member.packed)) {
            bytes = std::move(*stored);
        }
    } else if (member.method == DEFLATED) {
        bytes = inflated(member, offset, deadline);
    }
    if (bytes && (bytes->size() != member.unpacked ||
                  crc32(0, reinterpret_cast<const Bytef*>(bytes->constData()),
                        static_cast<uInt>(bytes->size())) != member.crc)) {
        return damaged();
    }
    return bytes;
}

Result<QByteArray> ZipArchive::inflated(const Member& member, qint64 offset,
                                        const QDeadlineTimer& deadline) const {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return content_failure(ContentProblem::out_of_memory);
    }
    // Unpacked past what the directory says, or past the bound, whatever the stream claims.
    QByteArray out(member.unpacked + 1, Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    QByteArray chunk;
    qint64 read = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (deadline.hasExpired()) {
            inflateEnd(&stream);
            return content_failure(ContentProblem::too_slow);
        }
        if (stream.avail_in == 0) {
            const qint64 size = std::min(CHUNK, member.packed - read);
            std::optional<QByteArray> next = read_exactly(*file, offset + read, size);
            if (!next || size == 0) {
                break;  // the stream ends before its data do: damaged
            }
            chunk = std::move(*next);
            read += size;
            stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_in = static_cast<uInt>(chunk.size());
        }
        status = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out == 0 && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return content_failure(member.unpacked == MAX_MEMBER_BYTES
                                       ? ContentProblem::member_too_large
                                       : ContentProblem::damaged);
        }
    }
    const qint64 produced = static_cast<qint64>(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return damaged();
    }
    out.truncate(produced);
    return out;
}
