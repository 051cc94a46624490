#include "sort/write_check.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32

WriteState write_state(const NativePath& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? WriteState::held : WriteState::unknown;
    }
    ::CloseHandle(file);
    return WriteState::free;
}

#else

WriteState write_state_of(int fd) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return WriteState::free;
    }
    // EACCES (another owner's file) and EINVAL (no leases here) say nothing about writers.
    return errno == EAGAIN ? WriteState::held : WriteState::unknown;
}

WriteState write_state(const NativePath& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return WriteState::unknown;
    }
    const WriteState state = write_state_of(fd);
    ::close(fd);
    return state;
}

#endif
