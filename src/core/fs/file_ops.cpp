#include "fs/file_ops.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fs/file_ops_shared.h"
#include "scan/dir_listing.h"
#include "scan/left_alone.h"

namespace {

std::atomic<int> placers_alive{0};

bool is_folder_cache_entry(const ListedEntry& entry) {
    return !entry.is_dir && !entry.followed_dir && is_folder_cache(from_native(entry.relative));
}

}  // namespace

FilePlacer::Live::Live() {
    placers_alive.fetch_add(1);
}

FilePlacer::Live::~Live() {
    placers_alive.fetch_sub(1);
}

bool placing_now() {
    return placers_alive.load() > 0;
}

std::string temporary_prefix() {
    static const std::string prefix =
        ".ordvale-" + std::to_string(QRandomGenerator::global()->generate() & 0x7fffffffu) + "-";
    return prefix;
}

bool remove_emptied_directory(const NativePath& path) {
    if (remove_empty_directory(path)) {
        return true;  // most folders: no listing
    }
    // Never through a link standing where the folder was.
    Listing entries;
    if (!folder_time(path) || list_entries(path, false, entries).error != 0 || entries.empty() ||
        !std::all_of(entries.begin(), entries.end(), is_folder_cache_entry)) {
        return false;
    }
    for (const ListedEntry& entry : entries) {
        static_cast<void>(remove_file(native_join(path, entry.relative)));
    }
    return remove_empty_directory(path);
}

QString describe_path_error(const QString& what, const NativePath& path, const QString& reason) {
    return QStringLiteral("%1 \"%2\": %3")
        .arg(what, QDir::toNativeSeparators(from_native(path)), reason);
}

namespace file_ops_detail {

bool same_pieces(const std::function<qint64(int side, char* buffer, qint64 size)>& read) {
    constexpr qint64 PIECE = 1 << 16;
    std::vector<char> one(PIECE);
    std::vector<char> two(PIECE);
    while (true) {
        const qint64 got = read(0, one.data(), PIECE);
        if (got < 0 || read(1, two.data(), PIECE) != got ||
            std::memcmp(one.data(), two.data(), static_cast<size_t>(got)) != 0) {
            return false;
        }
        if (got < PIECE) {
            return true;
        }
    }
}

PlaceOutcome failure(const QString& what, const NativePath& path, const QString& reason,
                     bool folder_missing) {
    return {PlaceStatus::failed, describe_path_error(what, path, reason), folder_missing};
}

NativePath temporary_name(const NativePath& folder) {
    static std::atomic<quint64> counter{0};
    const std::string name = temporary_prefix() + std::to_string(counter.fetch_add(1)) + ".tmp";
    return native_join(folder, NativePath(name.begin(), name.end()));
}

}  // namespace file_ops_detail

std::optional<quint64> device_of(const NativePath& path) {
    for (NativePath at = path; !at.empty();) {
        if (const std::optional<FileIdentity> found = file_identity(at, true)) {
            return found->device;
        }
        const NativePath parent = native_parent(at);
        if (parent == at) {
            break;
        }
        at = parent;
    }
    return std::nullopt;
}

TwinCheck check_twin(const NativePath& twin, const NativePath& original) {
    switch (path_kind(twin)) {
        case PathKind::regular:
            break;
        case PathKind::link:
            return TwinCheck::link;
        case PathKind::missing:
        case PathKind::other:
            return TwinCheck::differs;
    }
    if (same_file(twin, original)) {
        return TwinCheck::link;  // one file under two names: a hard link
    }
    return same_bytes(twin, original) ? TwinCheck::same : TwinCheck::differs;
}

PlaceOutcome copy_file_no_replace(const NativePath& source, const NativePath& target) {
    FilePlacer placer(source, false);
    return placer.place(target);
}

PlaceOutcome move_file_no_replace(const NativePath& source, const NativePath& target) {
    FilePlacer placer(source, true);
    return placer.place(target);
}
