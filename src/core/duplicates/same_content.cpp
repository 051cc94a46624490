#include "duplicates/same_content.h"

#include <cstring>
#include <string_view>

#include "fs/file_ops.h"
#include "platform/read_only_file.h"

namespace {

constexpr qint64 BLOCK = 256 * 1024;

}  // namespace

std::optional<quint64> ContentReader::hash(const ReadOnlyFile& file, qint64 length) {
    first.resize(static_cast<size_t>(std::min(length, BLOCK)));
    // Starting from the length sets prefixes of different lengths apart from the first step.
    quint64 combined = static_cast<quint64>(length);
    for (qint64 offset = 0; offset < length;) {
        // The last block may be shorter: 600 KiB is read as 256, 256 and 88.
        const qint64 wanted = std::min(length - offset, BLOCK);
        // A short read, as from a file cut off meanwhile, gives no hash rather than one of fewer
        // bytes.
        if (file.read_at(offset, first.data(), wanted) != wanted) {
            return std::nullopt;
        }
        const quint64 block = std::hash<std::string_view>{}(
            std::string_view(first.data(), static_cast<size_t>(wanted)));
        // Mixed so that the same blocks in another order give another hash.
        combined = (combined ^ block) * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
        offset += wanted;
    }
    return combined;
}

bool ContentReader::same_bytes(const ReadOnlyFile& a, const ReadOnlyFile& b, qint64 length,
                               const std::function<bool()>& should_stop) {
    first.resize(static_cast<size_t>(std::min(length, BLOCK)));
    second.resize(first.size());
    for (qint64 offset = 0; offset < length;) {
        // Not asked before the first block, so files that fit in one block are compared whatever
        // should_stop says.
        if (offset > 0 && should_stop && should_stop()) {
            return false;
        }
        const qint64 wanted = std::min(length - offset, BLOCK);
        // The order matters: memcmp may only see buffers that both reads have filled for this
        // block.
        if (a.read_at(offset, first.data(), wanted) != wanted ||
            b.read_at(offset, second.data(), wanted) != wanted ||
            std::memcmp(first.data(), second.data(), static_cast<size_t>(wanted)) != 0) {
            return false;
        }
        offset += wanted;
    }
    return true;
}

bool same_content(const NativePath& a, const NativePath& b,
                  const std::function<bool()>& should_stop) {
    // A link is never the twin of what it points to, nor of anything else.
    if (path_kind(a) != PathKind::regular || path_kind(b) != PathKind::regular) {
        return false;
    }
    const ReadOnlyFile one(a);
    const ReadOnlyFile other(b);
    if (!one.is_open() || !other.is_open() || one.size() != other.size() || one.size() == 0 ||
        one.identity() == other.identity()) {
        return false;
    }
    ContentReader reader;
    return reader.same_bytes(one, other, one.size(), should_stop);
}
