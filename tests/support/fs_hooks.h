#pragma once

// Stand-ins for what a test cannot arrange on a real file system: a flush or a link that fails,
// a disk that fills up, a process killed at an exact call. The test program defines the calls
// below itself; each runs its hook (when set) before the real call, and a hook that returns
// an errno value makes the call fail with it. Hooks are reset by the fixture's end.
#include <ctime>
#include <functional>
#include <string>

namespace fs_hooks {

using PathHook = std::function<int(const std::string& from, const std::string& to)>;
using FdHook = std::function<int(int fd)>;

// Placing a file under a name: rename of a path or link of a descriptor (from is empty then).
// Names relative to a folder's descriptor are told as full paths.
inline PathHook on_place;
// fdatasync (the journal) and fsync (copies and folders).
inline FdHook on_datasync;
inline FdHook on_fsync;
// posix_fallocate (the journal's space).
inline FdHook on_allocate;
// fchmod and futimens on a copy (times is null for fchmod); the hook may change the times, as a
// file system that stores them coarser does.
inline std::function<int(int fd, struct timespec* times)> on_set_metadata;
// unlink and unlinkat of a file (a moved file's source, a deleted copy), as a full path.
inline std::function<int(const std::string& path)> on_unlink;
// open and openat of a folder (O_DIRECTORY): path as passed, relative to its folder for openat.
inline std::function<int(const std::string& path)> on_open_folder;
// open and openat of an unnamed file in a folder (O_TMPFILE): the folder's full path.
inline std::function<int(const std::string& folder)> on_open_unnamed;
// fcntl(F_SETLEASE) taking a lease (whether another process writes a file).
inline FdHook on_lease;

inline void reset() {
    on_place = nullptr;
    on_datasync = nullptr;
    on_fsync = nullptr;
    on_allocate = nullptr;
    on_unlink = nullptr;
    on_set_metadata = nullptr;
    on_open_folder = nullptr;
    on_open_unnamed = nullptr;
    on_lease = nullptr;
}

// Times as a file system with this granularity stores them.
void round_times(struct timespec* times, long long granularity_ns);

// The text of an open file (the journal, through its descriptor).
std::string file_text(int fd);
// Kills this process at once, as a power cut or the task manager would.
[[noreturn]] void die();

}  // namespace fs_hooks
