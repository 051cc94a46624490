#include "similar/hash_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// "OVPH", the version, the generation, the count; then the entries, each of ENTRY_BYTES, all
// numbers little-endian.
constexpr char MAGIC[4] = {'O', 'V', 'P', 'H'};
constexpr quint32 VERSION = 1;
constexpr qint64 HEADER_BYTES = 16;
constexpr qint64 ENTRY_BYTES = 8 * 5 + 4 * 3 + 1;

template <typename T>
void put_number(QByteArray& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        out.append(static_cast<char>((static_cast<quint64>(value) >> (8 * i)) & 0xFF));
    }
}

template <typename T>
T number_at(const char* data) {
    quint64 value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= quint64{static_cast<quint8>(data[i])} << (8 * i);
    }
    return static_cast<T>(value);
}

}  // namespace

size_t PhotoHashCache::KeyHash::operator()(const PhotoKey& key) const {
    quint64 mixed = key.device * 0x9E3779B97F4A7C15ULL ^ key.inode;
    mixed = mixed * 0xBF58476D1CE4E5B9ULL ^ static_cast<quint64>(key.size);
    mixed = mixed * 0x94D049BB133111EBULL ^ static_cast<quint64>(key.mtime_ns);
    return std::hash<quint64>{}(mixed);
}

PhotoHashCache::PhotoHashCache(QString path) : path(std::move(path)) {
    load();
}

void PhotoHashCache::load() {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const qint64 most = HEADER_BYTES + HASH_CACHE_MAX_ENTRIES * ENTRY_BYTES;
    if (file.size() < HEADER_BYTES || file.size() > most) {
        return;
    }
    const QByteArray bytes = file.read(most);
    const char* data = bytes.constData();
    if (bytes.size() < HEADER_BYTES || std::memcmp(data, MAGIC, 4) != 0 ||
        number_at<quint32>(data + 4) != VERSION) {
        return;
    }
    const quint32 stored = number_at<quint32>(data + 8);
    const quint32 count = number_at<quint32>(data + 12);
    if (count > HASH_CACHE_MAX_ENTRIES || bytes.size() != HEADER_BYTES + count * ENTRY_BYTES) {
        return;
    }
    entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const char* at = data + HEADER_BYTES + i * ENTRY_BYTES;
        const PhotoKey key{number_at<quint64>(at), number_at<quint64>(at + 8),
                           number_at<qint64>(at + 16), number_at<qint64>(at + 24)};
        const auto problem = static_cast<quint8>(at[52]);
        if (problem > static_cast<quint8>(LookProblem::out_of_memory)) {
            entries.clear();
            return;  // written by no version of this program
        }
        entries[key] = {{number_at<quint64>(at + 32), number_at<quint32>(at + 40),
                         number_at<quint32>(at + 44), static_cast<LookProblem>(problem)},
                        number_at<quint32>(at + 48)};
    }
    generation = stored + 1;
}

std::optional<HashedPhoto> PhotoHashCache::find(const PhotoKey& key) {
    const auto found = entries.find(key);
    if (found == entries.end()) {
        return std::nullopt;
    }
    if (found->second.used != generation) {
        found->second.used = generation;
        changed = true;
    }
    return found->second.photo;
}

void PhotoHashCache::put(const PhotoKey& key, const HashedPhoto& photo) {
    entries[key] = {photo, generation};
    changed = true;
}

Result<void> PhotoHashCache::save() {
    if (!changed || path.isEmpty()) {
        return {};
    }
    std::vector<std::pair<PhotoKey, Entry>> kept(entries.begin(), entries.end());
    if (static_cast<qsizetype>(kept.size()) > HASH_CACHE_MAX_ENTRIES) {
        std::nth_element(
            kept.begin(), kept.begin() + HASH_CACHE_MAX_ENTRIES, kept.end(),
            [](const auto& a, const auto& b) { return a.second.used > b.second.used; });
        kept.resize(HASH_CACHE_MAX_ENTRIES);
    }
    QByteArray out;
    out.reserve(HEADER_BYTES + static_cast<qsizetype>(kept.size()) * ENTRY_BYTES);
    out.append(MAGIC, 4);
    put_number<quint32>(out, VERSION);
    put_number<quint32>(out, generation);
    put_number<quint32>(out, static_cast<quint32>(kept.size()));
    for (const auto& [key, entry] : kept) {
        put_number(out, key.device);
        put_number(out, key.inode);
        put_number(out, key.size);
        put_number(out, key.mtime_ns);
        put_number(out, entry.photo.hash);
        put_number(out, entry.photo.width);
        put_number(out, entry.photo.height);
        put_number(out, entry.used);
        out.append(static_cast<char>(entry.photo.problem));
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return Failure{FailureCode::not_written, error};
    }
    if (!file.commit()) {
        return Failure{FailureCode::not_written, file.errorString()};
    }
    changed = false;
    return {};
}
