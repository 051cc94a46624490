/*
 * Defines C library file calls under their own names, so that code linked with it reaches these
 * versions first. Each asks its hook, if one is set, before doing anything: a nonzero error number
 * makes the call fail without touching the disk, and zero lets it go on to the library's function.
 * Hooks are shared by the whole process, and one hook may serve several calls. The helpers at the
 * top are for use inside hooks.
 */
#include "fs_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// RTLD_NEXT searches the objects after this one; a default lookup could find the wrapper itself
// and recurse without end. The cast is unchecked, so Real must match the function's signature
// exactly.
template <typename Real>
Real real(const char* name) {
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
}

int refuse(int error) {
    errno = error;
    return -1;
}

}  // namespace

namespace fs_hooks {

// pread takes its own offset and leaves the descriptor's position alone, so a hook can read a file
// that is still being written. A read error ends the text just as the end of the file does.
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

// Rounds both times down to a multiple of granularity_ns, which must not be zero. With 2000000000,
// 5.5 s becomes 4 s: 5500000000 - 1500000000 = 4000000000.
void round_times(struct timespec* times, long long granularity_ns) {
    for (int i = 0; i < 2; ++i) {
        const long long ns =
            static_cast<long long>(times[i].tv_sec) * 1000000000LL + times[i].tv_nsec;
        const long long rounded = ns - ns % granularity_ns;
        times[i].tv_sec = static_cast<time_t>(rounded / 1000000000LL);
        times[i].tv_nsec = static_cast<long>(rounded % 1000000000LL);
    }
}

// SIGKILL cannot be caught, so no destructor, exit handler or buffer flush runs, as in a real
// crash.
void die() {
    ::raise(SIGKILL);
    ::_exit(9);
}

}  // namespace fs_hooks

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
    if (fs_hooks::on_place) {
        if (const int error = fs_hooks::on_place(from, to)) {
            return refuse(error);
        }
    }
    static const auto call =
        real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return call(from_dir, from, to_dir, to, flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fs_hooks::on_place) {
        // A source given by descriptor has no useful name, so the hook gets an empty string for
        // it.
        const bool descriptor =
            (flags & AT_EMPTY_PATH) != 0 || std::string(from).rfind("/proc/self/fd/", 0) == 0;
        if (const int error =
                fs_hooks::on_place(descriptor ? std::string() : std::string(from), to)) {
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

// Shares its hook with futimens; the null times tell the hook that the mode is being set.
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
    // The caller's array is const, so the hook gets a copy. What it changes there, for example
    // with round_times, is what the file receives.
    struct timespec stored[2] = {times[0], times[1]};
    if (fs_hooks::on_set_metadata) {
        if (const int error = fs_hooks::on_set_metadata(fd, stored)) {
            return refuse(error);
        }
    }
    return call(fd, stored);
}
