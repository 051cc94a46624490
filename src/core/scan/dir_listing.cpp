#include "scan/dir_listing.h"

#include "platform/system_error.h"

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

void ListingOutcome::not_read(const NativePath& relative, int code) {
    ++unreadable_folders;
    if (unread.size() < UNREAD_FOLDERS_NAMED) {
        unread.push_back({relative, code});
    }
}

#ifdef Q_OS_WIN

namespace {

// Gives a negative result for times before 1970. For example 116444736010000000 ticks lie 10000000
// past the epoch, which makes 1000000000 ns, one second.
qint64 filetime_ns(const FILETIME& time) {
    const qint64 ticks =
        (static_cast<qint64>(time.dwHighDateTime) << 32) | static_cast<qint64>(time.dwLowDateTime);
    constexpr qint64 EPOCH_TICKS = 116444736000000000LL;  // 1601 to 1970 in 100 ns ticks
    return (ticks - EPOCH_TICKS) * 100;
}

void list_folder(const NativePath& root, const NativePath& relative, bool deep, Listing& out,
                 ListingOutcome& outcome, const EnterFolder& enter) {
    const NativePath pattern = native_join(native_join(root, relative), L"*");
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (relative.empty()) {
            outcome.error = static_cast<int>(error);
        } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            outcome.not_read(relative, static_cast<int>(error));  // one removed meanwhile is none
        }
        return;
    }
    const size_t first = out.size();
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) {
            continue;
        }
        const DWORD attributes = data.dwFileAttributes;
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const qint64 size = (static_cast<qint64>(data.nFileSizeHigh) << 32) |
                            static_cast<qint64>(data.nFileSizeLow);
        out.push_back({relative.empty() ? NativePath(name) : native_join(relative, name),
                       folder && !reparse, folder, true, 0, size, filetime_ns(data.ftLastWriteTime),
                       (attributes & FILE_ATTRIBUTE_HIDDEN) != 0,
                       (attributes & FILE_ATTRIBUTE_SYSTEM) != 0});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    if (!deep) {
        return;
    }
    const size_t last = out.size();
    for (size_t i = first; i < last; ++i) {
        if (out[i].is_dir && !out[i].hidden && (!enter || enter(out[i].relative))) {
            const NativePath sub = out[i].relative;  // out may grow and move its elements
            list_folder(root, sub, deep, out, outcome, enter);
        }
    }
}

}  // namespace

ListingOutcome list_entries(const NativePath& directory, bool deep, Listing& out,
                            const EnterFolder& enter) {
    ListingOutcome outcome;
    // Tells a missing path, which gets the system's code, from a path that names a file, which
    // gets ERROR_DIRECTORY.
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        outcome.error = static_cast<int>(::GetLastError());
        return outcome;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        outcome.error = ERROR_DIRECTORY;
        return outcome;
    }
    list_folder(directory, NativePath(), deep, out, outcome, enter);
    return outcome;
}

QString listing_error_text(int error) {
    return windows_error_text(static_cast<unsigned long>(error));
}

#else

namespace {

// The path below the listed folder, made in one allocation.
NativePath joined(const NativePath& relative, const char* name) {
    const size_t length = std::strlen(name);
    NativePath path;
    path.reserve(relative.size() + 1 + length);
    // Entries of the start folder get no leading slash; list_folder relies on this when it cuts
    // the last name out of a path.
    if (!relative.empty()) {
        path.append(relative).push_back('/');
    }
    return path.append(name, length);
}

qint64 mtime_of(const struct stat& status) {
    return static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// Reads one folder (owning its descriptor) and, with deep, the real folders below it, each
// opened relative to its parent.
void list_folder(int fd, const NativePath& relative, bool deep, Listing& out,
                 ListingOutcome& outcome, const EnterFolder& enter) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        if (relative.empty()) {
            outcome.error = errno;
        } else {
            outcome.not_read(relative, errno);
        }
        ::close(fd);
        return;
    }
    const int dir_fd = ::dirfd(dir);
    const size_t first = out.size();
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        ListedEntry listed{joined(relative, name), false, false, true, 0, 0, 0, name[0] == '.'};
        bool real_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat own {};
            real_dir =
                ::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(own.st_mode);
        }
        listed.is_dir = real_dir;
        listed.followed_dir = real_dir;
        if (!real_dir) {
            struct stat status {};
            if (::fstatat(dir_fd, name, &status, 0) == 0) {
                listed.followed_dir = S_ISDIR(status.st_mode);
                listed.size = static_cast<qint64>(status.st_size);
                listed.mtime_ns = mtime_of(status);
            } else {
                listed.ok = false;
                listed.error = errno;
            }
        }
        out.push_back(std::move(listed));
    }
    if (deep) {
        const size_t last = out.size();
        for (size_t i = first; i < last; ++i) {
            if (!out[i].is_dir || out[i].hidden) {
                continue;  // a hidden folder (".git", ".cache") is the owner's tool's, not theirs
            }
            if (enter && !enter(out[i].relative)) {
                continue;
            }
            const NativePath sub = out[i].relative;  // out may grow and move its elements
            const char* name = sub.c_str() + (relative.empty() ? 0 : relative.size() + 1);
            const int child =
                ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                list_folder(child, sub, deep, out, outcome, enter);
            } else if (errno != ENOENT) {
                outcome.not_read(sub, errno);  // a folder removed meanwhile is no failure
            }
        }
    }
    ::closedir(dir);
}

}  // namespace

ListingOutcome list_entries(const NativePath& directory, bool deep, Listing& out,
                            const EnterFolder& enter) {
    ListingOutcome outcome;
    // An empty path means the current folder. The start folder may itself be a link, and
    // list_folder takes over fd and closes it.
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        outcome.error = errno;
        return outcome;
    }
    list_folder(fd, NativePath(), deep, out, outcome, enter);
    return outcome;
}

QString listing_error_text(int error) {
    return errno_text(error);
}

#endif
