// The Windows half of opened folders: every step opened without following a reparse point,
// checked to be a real folder, and held without sharing its deletion. A held folder cannot be
// renamed, removed or replaced by a link, and each one holds the one above it, so the path of a
// held folder names that folder for as long as it is held: the calls that take paths then act
// in it and nowhere else.
#include <windows.h>

#include "fs/folder_caches.h"
#include "fs/opened_folders.h"
#include "platform/system_error.h"

namespace {

// Reading the listing (not only the attributes) makes the handle count in others' sharing
// checks: no one may open the folder to delete or rename it meanwhile.
HANDLE open_folder(const NativePath& path, bool follow) {
    return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                         nullptr);
}

FolderReach reach_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return FolderReach::missing;
        case ERROR_CANT_ACCESS_FILE:  // a reparse point of a kind the system does not know
        case ERROR_CANT_RESOLVE_FILENAME:
            return FolderReach::link;
        default:
            return FolderReach::failed;
    }
}

// Opens one step; a reparse point (a symbolic link, a junction) or a file is refused.
FolderAt open_step(const NativePath& path, HANDLE& handle) {
    handle = open_folder(path, false);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return {reach_of(error), nullptr, static_cast<int>(error)};
    }
    // Asked of the handle and of the name: Wine shows a link of the host (a symbolic link made
    // by another program) as a reparse point by its name only, and opens what it leads to.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool read =
        ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
    const DWORD named = ::GetFileAttributesW(path.c_str());
    FolderAt refused{FolderReach::opened};
    if (!read) {
        refused = {FolderReach::failed, nullptr, static_cast<int>(::GetLastError())};
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
               (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        refused = {FolderReach::link, nullptr, ERROR_CANT_RESOLVE_FILENAME};
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refused = {FolderReach::missing, nullptr, ERROR_DIRECTORY};
    }
    if (refused.reach != FolderReach::opened) {
        ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    return refused;
}

qint64 unix_nanoseconds(const FILETIME& time) {
    const qint64 ticks = (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

OpenedFolder::~OpenedFolder() {
    ::CloseHandle(held);
}

// The root, opened as named; where it is missing and folders may be made, it is made with the
// missing folders above it.
HANDLE OpenedFolders::open_root(bool make, std::vector<NativePath>* made) {
    const HANDLE root = open_folder(base, true);
    if (root != INVALID_HANDLE_VALUE || !make ||
        reach_of(::GetLastError()) != FolderReach::missing) {
        return root;
    }
    std::vector<NativePath> missing;
    for (NativePath at = base; ::GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES;) {
        missing.insert(missing.begin(), at);
        const NativePath up = native_parent(at);
        if (up == at || up.size() <= 7) {  // not above "\\?\C:\"
            break;
        }
        at = up;
    }
    for (const NativePath& folder : missing) {
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            if (made != nullptr) {
                made->push_back(folder);
            }
        } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return open_folder(base, true);
}

FolderAt OpenedFolders::reach(const NativePath& folder, bool make, std::vector<NativePath>* made) {
    if (const auto known = held.find(folder); known != held.end()) {
        return {FolderReach::opened, known->second};
    }
    if (!holds(folder)) {
        return {FolderReach::failed, nullptr, ERROR_PATH_NOT_FOUND};
    }
    NativePath from;
    std::shared_ptr<const OpenedFolder> start = nearest_held(folder, from);
    if (start == nullptr) {
        const HANDLE root = open_root(make, made);
        if (root == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            return {reach_of(error), nullptr, static_cast<int>(error)};
        }
        start = keep(base, root);
        from = base;
    }
    std::vector<NativePath> steps;
    for (NativePath at = folder; at != from && at.size() > from.size(); at = native_parent(at)) {
        steps.insert(steps.begin(), native_file_name(at));
    }
    NativePath at = from;
    for (const NativePath& step : steps) {
        at = native_join(at, step);
        HANDLE handle = INVALID_HANDLE_VALUE;
        FolderAt opened = open_step(at, handle);
        if (opened.reach == FolderReach::missing && make && opened.error != ERROR_DIRECTORY) {
            if (::CreateDirectoryW(at.c_str(), nullptr)) {
                if (made != nullptr) {
                    made->push_back(at);
                }
            } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                const DWORD error = ::GetLastError();
                return {reach_of(error), nullptr, static_cast<int>(error)};
            }
            opened = open_step(at, handle);
        }
        if (opened.reach != FolderReach::opened) {
            return opened;
        }
        start = keep(at, handle, start);
    }
    return {FolderReach::opened, start};
}

QString folder_error_text(int error) {
    return windows_error_text(static_cast<unsigned long>(error));
}

std::optional<FolderFacts> folder_facts(const OpenedFolder& folder) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(folder.handle(), &info)) {
        return std::nullopt;
    }
    return FolderFacts{info.dwVolumeSerialNumber, unix_nanoseconds(info.ftLastWriteTime), 0, 0, 0};
}

bool folder_is_empty(const OpenedFolder& folder, std::vector<NativePath>* caches) {
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW(native_join(folder.path(), L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool empty = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const DWORD kind = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if (caches != nullptr && (data.dwFileAttributes & kind) == 0 &&
            is_folder_cache(QString::fromStdWString(name))) {
            caches->push_back(name);
            continue;
        }
        empty = false;
        break;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return empty;
}

int remove_file_in(const OpenedFolder& parent, const NativePath& name) {
    const NativePath path = native_join(parent.path(), name);
    // A cache may carry the read-only or hidden attribute the system gave it.
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(path.c_str()) ? 0 : static_cast<int>(::GetLastError());
}

// RemoveDirectoryW removes a link standing there as the link, never what it leads to: refused
// here all the same, as on POSIX systems.
int remove_folder_in(const OpenedFolder& parent, const NativePath& name) {
    const NativePath path = native_join(parent.path(), name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return static_cast<int>(::GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return ERROR_DIRECTORY;
    }
    return ::RemoveDirectoryW(path.c_str()) ? 0 : static_cast<int>(::GetLastError());
}

int make_folder_in(const OpenedFolder& parent, const NativePath& name, quint32) {
    return ::CreateDirectoryW(native_join(parent.path(), name).c_str(), nullptr)
               ? 0
               : static_cast<int>(::GetLastError());
}

// A folder's access list is inherited from the one it is made in: nothing of POSIX modes here.
void give_owner_and_mode(const OpenedFolder&, const FolderFacts&) {}

bool give_folder_time(const OpenedFolder& folder, qint64 mtime_ns) {
    const HANDLE written = ::CreateFileW(
        folder.path().c_str(), FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (written == INVALID_HANDLE_VALUE) {
        return false;
    }
    const qint64 ticks = mtime_ns / 100 + 116444736000000000LL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const bool done = ::SetFileTime(written, nullptr, nullptr, &time) != 0;
    ::CloseHandle(written);
    return done;
}
