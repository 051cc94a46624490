#include "platform/read_only_file.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef Q_OS_WIN

ReadOnlyFile::ReadOnlyFile(const NativePath& path)
    : handle(CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    LARGE_INTEGER size{};
    if (handle != INVALID_HANDLE_VALUE &&
        (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size))) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    file_size = size.QuadPart;
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info)) {
        volume = info.dwVolumeSerialNumber;
        index = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}

bool ReadOnlyFile::is_open() const {
    return handle != INVALID_HANDLE_VALUE;
}

qint64 ReadOnlyFile::read_at(qint64 offset, void* data, qint64 count) const {
    if (!is_open() || offset < 0 || count < 0) {
        return -1;
    }
    qint64 total = 0;
    while (total < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<quint64>(offset + total) & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<quint64>(offset + total) >> 32);
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<qint64>(count - total, 1 << 30));
        if (!ReadFile(handle, static_cast<char*>(data) + total, wanted, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF ? total : -1;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

#else

ReadOnlyFile::ReadOnlyFile(const NativePath& path) {
    // Non-blocking: a pipe left where a file was listed must not stall the scan in open().
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        descriptor = -1;
    }
    file_size = descriptor >= 0 ? status.st_size : 0;
    volume = descriptor >= 0 ? static_cast<quint64>(status.st_dev) : 0;
    index = descriptor >= 0 ? static_cast<quint64>(status.st_ino) : 0;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool ReadOnlyFile::is_open() const {
    return descriptor >= 0;
}

qint64 ReadOnlyFile::read_at(qint64 offset, void* data, qint64 count) const {
    if (!is_open() || offset < 0 || count < 0) {
        return -1;
    }
    qint64 total = 0;
    while (total < count) {
        const ssize_t got = ::pread(descriptor, static_cast<char*>(data) + total,
                                    static_cast<size_t>(count - total), offset + total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

#endif
