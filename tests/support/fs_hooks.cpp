#include "support/fs_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

namespace {

template <typename Real>
Real real(const char* name) {
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
}

int refuse(int error) {
    errno = error;
    return -1;
}

// The path of a folder's descriptor.
std::string folder_of(int dir) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    char folder[4096];
    const ssize_t length = ::readlink(link, folder, sizeof folder - 1);
    return length <= 0 ? std::string() : std::string(folder, static_cast<size_t>(length));
}

// A name relative to a folder's descriptor as the full path hooks are told of.
std::string full_path(int dir, const char* name) {
    if (dir == AT_FDCWD || name[0] == '/' || name[0] == '\0') {
        return name;
    }
    const std::string folder = folder_of(dir);
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

}  // namespace

namespace fs_hooks {

std::string file_text(int fd) {
    std::string text;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

void round_times(struct timespec* times, long long granularity_ns) {
    for (int i = 0; i < 2; ++i) {
        const long long ns =
            static_cast<long long>(times[i].tv_sec) * 1000000000LL + times[i].tv_nsec;
        const long long rounded = ns - ns % granularity_ns;
        times[i].tv_sec = static_cast<time_t>(rounded / 1000000000LL);
        times[i].tv_nsec = static_cast<long>(rounded % 1000000000LL);
    }
}

void die() {
    ::raise(SIGKILL);
    ::_exit(9);
}

}  // namespace fs_hooks

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
    if (fs_hooks::on_place) {
        if (const int error =
                fs_hooks::on_place(full_path(from_dir, from), full_path(to_dir, to))) {
            return refuse(error);
        }
    }
    static const auto call =
        real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return call(from_dir, from, to_dir, to, flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fs_hooks::on_place) {
        const bool descriptor =
            (flags & AT_EMPTY_PATH) != 0 || std::string(from).rfind("/proc/self/fd/", 0) == 0;
        if (const int error = fs_hooks::on_place(
                descriptor ? std::string() : full_path(from_dir, from), full_path(to_dir, to))) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return call(from_dir, from, to_dir, to, flags);
}

extern "C" int fdatasync(int fd) {
    if (fs_hooks::on_datasync) {
        if (const int error = fs_hooks::on_datasync(fd)) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int)>("fdatasync");
    return call(fd);
}

extern "C" int fsync(int fd) {
    if (fs_hooks::on_fsync) {
        if (const int error = fs_hooks::on_fsync(fd)) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
    if (fs_hooks::on_allocate) {
        if (const int error = fs_hooks::on_allocate(fd)) {
            return error;  // returned, not set in errno
        }
    }
    static const auto call = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    return call(fd, offset, length);
}

extern "C" int unlink(const char* path) {
    if (fs_hooks::on_unlink) {
        if (const int error = fs_hooks::on_unlink(path)) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(const char*)>("unlink");
    return call(path);
}

extern "C" int unlinkat(int dir, const char* path, int flags) {
    if (fs_hooks::on_unlink && (flags & AT_REMOVEDIR) == 0) {
        if (const int error = fs_hooks::on_unlink(full_path(dir, path))) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int, const char*, int)>("unlinkat");
    return call(dir, path, flags);
}

extern "C" int fchmod(int fd, mode_t mode) {
    if (fs_hooks::on_set_metadata) {
        if (const int error = fs_hooks::on_set_metadata(fd, nullptr)) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int, mode_t)>("fchmod");
    return call(fd, mode);
}

extern "C" int futimens(int fd, const struct timespec times[2]) {
    static const auto call = real<int (*)(int, const struct timespec*)>("futimens");
    if (times == nullptr) {
        return call(fd, times);
    }
    struct timespec stored[2] = {times[0], times[1]};
    if (fs_hooks::on_set_metadata) {
        if (const int error = fs_hooks::on_set_metadata(fd, stored)) {
            return refuse(error);
        }
    }
    return call(fd, stored);
}

namespace {

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// Every open goes through the real openat: open(path) is openat(AT_FDCWD, path).
int open_through(int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (fs_hooks::on_open_unnamed) {
            const std::string folder =
                dir != AT_FDCWD && std::string(path) == "." ? folder_of(dir) : full_path(dir, path);
            if (const int error = fs_hooks::on_open_unnamed(folder)) {
                return refuse(error);
            }
        }
    } else if ((flags & O_DIRECTORY) != 0 && fs_hooks::on_open_folder) {
        if (const int error = fs_hooks::on_open_folder(path)) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int, const char*, int, ...)>("openat");
    return call(dir, path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_through(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_through(dir, path, flags, mode);
}

// The 64-bit names are the same calls on a 64-bit system.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
extern "C" int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    // Every command takes one argument at most, an int or a pointer: passed on as a word.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (command == F_SETLEASE && reinterpret_cast<intptr_t>(argument) != F_UNLCK &&
        fs_hooks::on_lease) {
        if (const int error = fs_hooks::on_lease(fd)) {
            return refuse(error);
        }
    }
    static const auto call = real<int (*)(int, int, ...)>("fcntl");
    return call(fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));
