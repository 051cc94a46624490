#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <unordered_map>

#include "model/result.h"
#include "similar/photo_look.h"

// Which file, as it was when its hash was computed: its identity (device and inode, or volume
// and file index), size and modification time. A file edited or replaced is another key.
struct PhotoKey {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtime_ns = 0;

    bool operator==(const PhotoKey&) const = default;
};

// What was learnt of a photo: its perceptual hash and pixels, or why it is not compared.
struct HashedPhoto {
    quint64 hash = 0;
    quint32 width = 0;
    quint32 height = 0;
    LookProblem problem = LookProblem::none;
};

// The most photos the cache remembers; those used longest ago give way first.
inline constexpr qsizetype HASH_CACHE_MAX_ENTRIES = 250'000;

// The perceptual hashes of photos seen before, kept in a compact binary file with a version, so
// that a second search over the same photos decodes none of them again. A missing, damaged or
// other version's file is an empty cache; saving replaces the file atomically.
class PhotoHashCache {
  public:
    explicit PhotoHashCache(QString path);

    std::optional<HashedPhoto> find(const PhotoKey& key);
    void put(const PhotoKey& key, const HashedPhoto& photo);
    // Writes the cache when it changed (at most HASH_CACHE_MAX_ENTRIES, the most recently used).
    Result<void> save();

    qsizetype size() const { return static_cast<qsizetype>(entries.size()); }

  private:
    struct KeyHash {
        size_t operator()(const PhotoKey& key) const;
    };
    struct Entry {
        HashedPhoto photo;
        quint32 used = 0;  // the generation it was last found or put in
    };

    void load();

    QString path;
    std::unordered_map<PhotoKey, Entry, KeyHash> entries;
    quint32 generation = 1;
    bool changed = false;
};
