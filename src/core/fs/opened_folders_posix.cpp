// The POSIX half of opened folders: descriptors, openat2 where the kernel has it.
#include <QFile>

#include <atomic>
#include <cerrno>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fs/folder_caches.h"
#include "fs/opened_folders.h"
#include "platform/system_error.h"

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Whether openat2 with its resolve flags is there: learnt at the first try, by any worker.
std::atomic<bool> beneath_offered{true};

// Opens relative below from, never following a link: ELOOP when a step is one.
int open_beneath(int from, const NativePath& relative) {
    if (beneath_offered.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = FOLDER_FLAGS;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, from, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) {
            return static_cast<int>(fd);
        }
        beneath_offered.store(false, std::memory_order_relaxed);  // seccomp or an old kernel
    }
    return -2;  // not offered: step by step
}

// One step: a link (or anything but a folder) refused. ELOOP for a link.
int open_step(int from, const NativePath& name) {
    const int fd = ::openat(from, name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
        struct stat status {};
        const int error = errno;
        errno = ::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(status.st_mode)
                    ? ELOOP
                    : error;
    }
    return fd;
}

FolderReach reach_of(int error) {
    switch (error) {
        case ELOOP:
            return FolderReach::link;
        case ENOENT:
        case ENOTDIR:
            return FolderReach::missing;
        default:
            return FolderReach::failed;
    }
}

// The steps from a folder down to a path below it.
std::vector<NativePath> steps_below(const NativePath& folder, const NativePath& path) {
    std::vector<NativePath> steps;
    for (NativePath at = path; at != folder && at.size() > folder.size(); at = native_parent(at)) {
        steps.insert(steps.begin(), native_file_name(at));
    }
    return steps;
}

}  // namespace

OpenedFolder::~OpenedFolder() {
    ::close(held);
}

// The root, opened as named; where it is missing and folders may be made, it is made below the
// nearest folder above it that stands (opened as named too), step by step.
int OpenedFolders::open_root(bool make, std::vector<NativePath>* made) {
    const int fd = ::open(base.empty() ? "." : base.c_str(), FOLDER_FLAGS);
    if (fd >= 0 || errno != ENOENT || !make) {
        return fd;
    }
    NativePath above = base;
    int from = -1;
    while (from < 0) {
        const NativePath up = native_parent(above);
        if (up == above || up.empty()) {
            errno = ENOENT;
            return -1;
        }
        above = up;
        from = ::open(above.c_str(), FOLDER_FLAGS);
        if (from < 0 && errno != ENOENT) {
            return -1;
        }
    }
    NativePath at = above;
    for (const NativePath& step : steps_below(above, base)) {
        at = native_join(at, step);
        if (::mkdirat(from, step.c_str(), 0777) == 0) {
            if (made != nullptr) {
                made->push_back(at);
            }
        } else if (errno != EEXIST) {
            ::close(from);
            return -1;
        }
        const int next = open_step(from, step);
        ::close(from);
        if (next < 0) {
            return -1;
        }
        from = next;
    }
    return from;
}

FolderAt OpenedFolders::reach(const NativePath& folder, bool make, std::vector<NativePath>* made) {
    if (const auto known = held.find(folder); known != held.end()) {
        return {FolderReach::opened, known->second};
    }
    if (!holds(folder)) {
        return {FolderReach::failed, nullptr, EXDEV};
    }
    NativePath from;
    std::shared_ptr<const OpenedFolder> start = nearest_held(folder, from);
    if (start == nullptr) {
        const int fd = open_root(make, made);
        if (fd < 0) {
            return {reach_of(errno), nullptr, errno};
        }
        start = keep(base, fd);
        from = base;
        if (folder == base) {
            return {FolderReach::opened, start};
        }
    }
    const std::vector<NativePath> steps = steps_below(from, folder);
    if (!make) {
        NativePath relative;
        for (const NativePath& step : steps) {
            relative = relative.empty() ? step : relative + NATIVE_SEPARATOR + step;
        }
        const int fd = open_beneath(start->handle(), relative);
        if (fd >= 0) {
            return {FolderReach::opened, keep(folder, fd)};
        }
        if (fd == -1) {
            return {reach_of(errno), nullptr, errno};
        }
    }
    // Step by step, each step held, so that a folder made is made in the one opened before it.
    NativePath at = from;
    for (const NativePath& step : steps) {
        at = native_join(at, step);
        int fd = open_step(start->handle(), step);
        if (fd < 0 && errno == ENOENT && make) {
            if (::mkdirat(start->handle(), step.c_str(), 0777) == 0) {
                if (made != nullptr) {
                    made->push_back(at);
                }
            } else if (errno != EEXIST) {
                return {reach_of(errno), nullptr, errno};
            }
            fd = open_step(start->handle(), step);
        }
        if (fd < 0) {
            return {reach_of(errno), nullptr, errno};
        }
        start = keep(at, fd);
    }
    return {FolderReach::opened, start};
}

QString folder_error_text(int error) {
    return errno_text(error);
}

std::optional<FolderFacts> folder_facts(const OpenedFolder& folder) {
    struct stat status {};
    if (::fstat(folder.handle(), &status) != 0) {
        return std::nullopt;
    }
    return FolderFacts{
        static_cast<quint64>(status.st_dev),
        static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec,
        static_cast<quint32>(status.st_mode & 07777), static_cast<quint32>(status.st_uid),
        static_cast<quint32>(status.st_gid)};
}

bool folder_is_empty(const OpenedFolder& folder, std::vector<NativePath>* caches) {
    const int fd = ::openat(folder.handle(), ".", FOLDER_FLAGS);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat own {};
        if (caches != nullptr && is_folder_cache(QFile::decodeName(name.c_str())) &&
            ::fstatat(::dirfd(dir), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(own.st_mode)) {
            caches->push_back(name);
            continue;
        }
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

int remove_file_in(const OpenedFolder& parent, const NativePath& name) {
    return ::unlinkat(parent.handle(), name.c_str(), 0) == 0 ? 0 : errno;
}

int remove_folder_in(const OpenedFolder& parent, const NativePath& name) {
    return ::unlinkat(parent.handle(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int make_folder_in(const OpenedFolder& parent, const NativePath& name, quint32 mode) {
    return ::mkdirat(parent.handle(), name.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0
                                                                                            : errno;
}

void give_owner_and_mode(const OpenedFolder& folder, const FolderFacts& facts) {
    // The owner first: a change of owner may clear the set-id bits the mode then gives back.
    (void)::fchown(folder.handle(), static_cast<uid_t>(facts.owner),
                   static_cast<gid_t>(facts.group));
    (void)::fchmod(folder.handle(), static_cast<mode_t>(facts.mode & 07777));
}

bool give_folder_time(const OpenedFolder& folder, qint64 mtime_ns) {
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(mtime_ns / 1000000000), static_cast<long>(mtime_ns % 1000000000)}};
    return ::futimens(folder.handle(), times) == 0;
}
