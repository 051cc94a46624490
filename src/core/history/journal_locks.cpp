// The journal's locks: a run's and an undo's hold, released by the system with their process.
#include "history/journal_detail.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace journal_detail {

constexpr qint64 LOCK_BASE = qint64(1) << 62;

#ifdef Q_OS_WIN

HANDLE os_handle(const QFile& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
}

OVERLAPPED lock_place(LockRegion region) {
    OVERLAPPED place{};
    const quint64 offset = static_cast<quint64>(LOCK_BASE + static_cast<qint64>(region));
    place.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

bool take_lock(const QFile& file, LockRegion region, bool exclusive, bool wait) {
    OVERLAPPED place = lock_place(region);
    const DWORD flags =
        (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY) | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return ::LockFileEx(os_handle(file), flags, 0, 1, 0, &place) != 0;
}

// Windows cannot ask without taking: a shared lock taken and given back at once.
bool held_by_other(const QFile& file, LockRegion region) {
    if (!take_lock(file, region, false)) {
        return true;
    }
    OVERLAPPED place = lock_place(region);
    ::UnlockFileEx(os_handle(file), 0, 1, 0, &place);
    return false;
}

#else

// Open-file-description locks: held per open file (two engines in one process exclude each
// other too) and released by the system when their process dies.
struct flock lock_request(LockRegion region, short type) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(LOCK_BASE + static_cast<qint64>(region));
    request.l_len = 1;
    return request;
}

bool take_lock(const QFile& file, LockRegion region, bool exclusive, bool wait) {
    struct flock request = lock_request(region, exclusive ? F_WRLCK : F_RDLCK);
    int result = 0;
    do {  // a signal (Ctrl+C noted for later, say) ends a wait without the lock: wait on
        result = ::fcntl(file.handle(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &request);
    } while (result != 0 && wait && errno == EINTR);
    return result == 0;
}

// Asks without taking, so that a look never makes a run or an undo pass the journal over.
bool held_by_other(const QFile& file, LockRegion region) {
    struct flock request = lock_request(region, F_RDLCK);
    return ::fcntl(file.handle(), F_OFD_GETLK, &request) != 0 || request.l_type != F_UNLCK;
}

#endif

}  // namespace journal_detail
