#include "watch/file_key.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// splitmix64's finaliser: the digests are kept in watch.json, so the mixing never changes.
quint64 mixed(quint64 value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

quint64 digest(std::initializer_list<quint64> parts) {
    quint64 hash = 0;
    for (const quint64 part : parts) {
        hash = mixed(hash ^ mixed(part));
    }
    return hash;
}

#ifdef Q_OS_WIN

qint64 unix_ns(const FILETIME& time) {
    // 100-nanosecond ticks since 1601.
    const qint64 ticks = (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

#endif

}  // namespace

quint64 file_key(const LastingId& id) {
    return digest(
        {id.device, id.inode, static_cast<quint64>(id.born_ns != 0 ? id.born_ns : id.changed_ns)});
}

quint64 state_key(const LastingId& id) {
    return digest({id.device, id.inode, static_cast<quint64>(id.born_ns),
                   static_cast<quint64>(id.size), static_cast<quint64>(id.mtime_ns)});
}

quint64 content_key(const LastingId& id) {
    return digest({state_key(id), static_cast<quint64>(id.changed_ns)});
}

#ifdef Q_OS_WIN

std::optional<LastingId> lasting_id(const NativePath& path) {
    const HANDLE file = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    const bool read = ::GetFileInformationByHandle(file, &info) &&
                      ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    ::CloseHandle(file);
    if (!read) {
        return std::nullopt;
    }
    return LastingId{info.dwVolumeSerialNumber,
                     (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     unix_ns(info.ftCreationTime),
                     (basic.ChangeTime.QuadPart - 116444736000000000LL) * 100,
                     (static_cast<qint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     unix_ns(info.ftLastWriteTime)};
}

#else

namespace {

qint64 ns_of(qint64 seconds, qint64 nanoseconds) {
    return seconds * 1000000000LL + nanoseconds;
}

}  // namespace

std::optional<LastingId> lasting_id(const NativePath& path) {
#ifdef STATX_BTIME
    struct statx full {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &full) == 0) {
        const bool born = (full.stx_mask & STATX_BTIME) != 0;
        return LastingId{static_cast<quint64>(makedev(full.stx_dev_major, full.stx_dev_minor)),
                         full.stx_ino,
                         born ? ns_of(full.stx_btime.tv_sec, full.stx_btime.tv_nsec) : 0,
                         ns_of(full.stx_ctime.tv_sec, full.stx_ctime.tv_nsec),
                         static_cast<qint64>(full.stx_size),
                         ns_of(full.stx_mtime.tv_sec, full.stx_mtime.tv_nsec)};
    }
#endif
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return LastingId{static_cast<quint64>(status.st_dev),
                     static_cast<quint64>(status.st_ino),
                     0,
                     ns_of(status.st_ctim.tv_sec, status.st_ctim.tv_nsec),
                     static_cast<qint64>(status.st_size),
                     ns_of(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)};
}

#endif
