// The Windows half of file_ops: MoveFileExW without replacing, copies under a hidden name, the
// source held open denying others write access.
#include <QDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "fs/file_ops.h"
#include "fs/file_ops_shared.h"
#include "platform/console.h"
#include "platform/system_error.h"
#include "sort/write_check.h"

using namespace file_ops_detail;

namespace {

QString win_error_text(DWORD error) {
    return windows_error_text(error);
}

bool is_exists_error(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool is_missing_error(DWORD error) {
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
}

PlaceOutcome rename_error(const NativePath& source, const NativePath& target, DWORD error) {
    if (is_missing_error(error) &&
        ::GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return failure(QStringLiteral("目标文件夹不存在"), native_parent(target),
                       win_error_text(error), true);
    }
    return failure(QStringLiteral("移动文件失败"), source, win_error_text(error));
}

struct HandleGuard {
    HANDLE handle;
    ~HandleGuard() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
};

qint64 unix_nanoseconds(qint64 ticks) {
    return (ticks - 116444736000000000LL) * 100;
}

qint64 ticks_of(const FILETIME& time) {
    return (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<FileIdentity> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        (static_cast<qint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                        unix_nanoseconds(ticks_of(info.ftLastWriteTime)),
                        unix_nanoseconds(basic.ChangeTime.QuadPart)};
}

}  // namespace

// A complete copy waiting in the target folder under a hidden temporary name. The source is held
// open denying others write access from before the copy until the placer is done with it.
struct FilePlacer::Staged {
    NativePath temp_name;
    std::optional<FileIdentity> copy_identity;
    std::optional<FileIdentity> source_identity;
    HANDLE source_hold = INVALID_HANDLE_VALUE;

    ~Staged() {
        if (source_hold != INVALID_HANDLE_VALUE) {
            ::CloseHandle(source_hold);
        }
        if (!temp_name.empty()) {
            ::SetFileAttributesW(temp_name.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(temp_name.c_str());
        }
    }

    // Opens the source for reading, denying others write access: refused while another process
    // writes it (and the copy pays for this open in place of the look at its identity).
    PlaceOutcome hold(const NativePath& source) {
        source_hold =
            ::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (source_hold == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION) {
                return {PlaceStatus::in_use, SOURCE_IN_USE_TEXT};
            }
            return failure(QStringLiteral("无法读取源文件"), source, win_error_text(error));
        }
        source_identity = identity_of(source_hold);
        if (!source_identity) {
            return failure(QStringLiteral("无法读取源文件"), source,
                           win_error_text(::GetLastError()));
        }
        return {PlaceStatus::done, {}};
    }

    // CopyFileExW's progress routine: tells on_bytes and cancels when it says so.
    static DWORD CALLBACK copy_progress(LARGE_INTEGER total, LARGE_INTEGER copied, LARGE_INTEGER,
                                        LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
        const auto* on_bytes = static_cast<const std::function<bool(qint64, qint64)>*>(data);
        return (*on_bytes)(copied.QuadPart, total.QuadPart) ? PROGRESS_CONTINUE : PROGRESS_CANCEL;
    }

    PlaceOutcome create(const NativePath& source, const NativePath& folder, bool durable,
                        const std::function<bool(qint64, qint64)>& on_bytes) {
        WIN32_FILE_ATTRIBUTE_DATA info;
        // Times are read before the copy touches the source.
        if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &info)) {
            return failure(QStringLiteral("无法读取源文件"), source,
                           win_error_text(::GetLastError()));
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            return failure(QStringLiteral("源路径是文件夹"), source,
                           win_error_text(ERROR_DIRECTORY));
        }
        if (PlaceOutcome held = hold(source); held.status != PlaceStatus::done) {
            return held;
        }
        DWORD error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < 8 && is_exists_error(error); ++attempt) {
            temp_name = temporary_name(folder);
            error = ::CopyFileExW(source.c_str(), temp_name.c_str(),
                                  on_bytes ? &Staged::copy_progress : nullptr,
                                  const_cast<std::function<bool(qint64, qint64)>*>(&on_bytes),
                                  nullptr, COPY_FILE_FAIL_IF_EXISTS)
                        ? ERROR_SUCCESS
                        : ::GetLastError();
        }
        if (error == ERROR_REQUEST_ABORTED) {
            // CopyFileExW removes what it wrote; make sure nothing is left under the name.
            ::SetFileAttributesW(temp_name.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(temp_name.c_str());
            temp_name.clear();
            return {PlaceStatus::abandoned, {}};
        }
        if (error != ERROR_SUCCESS) {
            temp_name.clear();
            if (is_missing_error(error) &&
                ::GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES) {
                return failure(QStringLiteral("目标文件夹不存在"), folder, win_error_text(error),
                               true);
            }
            return failure(QStringLiteral("复制文件失败"), source, win_error_text(error));
        }
        ::SetFileAttributesW(temp_name.c_str(), FILE_ATTRIBUTE_HIDDEN);
        HandleGuard file{::CreateFileW(temp_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file.handle == INVALID_HANDLE_VALUE) {
            return failure(QStringLiteral("无法写入目标文件"), temp_name,
                           win_error_text(::GetLastError()));
        }
        LARGE_INTEGER size;
        const qint64 expected = (static_cast<qint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (!::GetFileSizeEx(file.handle, &size) || size.QuadPart != expected) {
            return failure(QStringLiteral("复制文件失败"), source, SIZE_MISMATCH);
        }
        ::SetFileTime(file.handle, nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime);
        if (durable && !::FlushFileBuffers(file.handle)) {
            return failure(QStringLiteral("无法写入目标文件"), temp_name,
                           win_error_text(::GetLastError()));
        }
        copy_identity = identity_of(file.handle);
        if (!copy_identity) {
            return failure(QStringLiteral("无法读取文件信息"), temp_name,
                           win_error_text(::GetLastError()));
        }
        if (identity_of(source_hold) != source_identity) {
            return {PlaceStatus::failed, SOURCE_CHANGED_TEXT};
        }
        return {PlaceStatus::done, {}};
    }

    PlaceOutcome link_as(const NativePath& target, DWORD attributes) {
        if (!::MoveFileExW(temp_name.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = ::GetLastError();
            if (is_exists_error(error)) {
                return {PlaceStatus::target_exists, {}};
            }
            return failure(QStringLiteral("无法写入目标文件"), target, win_error_text(error),
                           is_missing_error(error));
        }
        temp_name.clear();
        ::SetFileAttributesW(target.c_str(), attributes);
        return {PlaceStatus::done, {}};
    }
};

FilePlacer::FilePlacer(NativePath source, bool move) : source(std::move(source)), move(move) {}

FilePlacer::~FilePlacer() = default;

PlaceOutcome FilePlacer::place(const NativePath& target) {
    if (staged) {
        DWORD attributes = ::GetFileAttributesW(source.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            attributes = FILE_ATTRIBUTE_NORMAL;
        }
        PlaceOutcome linked = staged->link_as(target, attributes);
        if (linked.status == PlaceStatus::done && move) {
            linked = finish_move(target);
        }
        if (linked.status == PlaceStatus::done) {
            linked.placed = file_identity(target);
        }
        return linked;
    }
    return move ? move_to(target) : copy_to(target, false);
}

PlaceOutcome FilePlacer::move_to(const NativePath& target) {
    if (::MoveFileExW(source.c_str(), target.c_str(), 0)) {
        // As it stands now: an undo puts it back only while it is so.
        return {PlaceStatus::done, {}, false, file_identity(target)};
    }
    const DWORD error = ::GetLastError();
    if (is_exists_error(error)) {
        return {PlaceStatus::target_exists, {}};
    }
    if (error == ERROR_NOT_SAME_DEVICE) {
        return copy_to(target, true);
    }
    return rename_error(source, target, error);
}

PlaceOutcome FilePlacer::copy_to(const NativePath& target, bool durable) {
    auto fresh = std::make_unique<Staged>();
    PlaceOutcome made = fresh->create(source, native_parent(target), durable, on_bytes);
    if (made.status != PlaceStatus::done) {
        return made;
    }
    if (before_naming && !before_naming(*fresh->copy_identity, *fresh->source_identity)) {
        return {PlaceStatus::failed, NOT_RECORDED};
    }
    staged = std::move(fresh);
    return place(target);
}

// Links to files are rare on Windows and need rights most users lack: their content is moved.
PlaceOutcome FilePlacer::link_to(const NativePath& target) {
    return copy_to(target, true);
}

PlaceOutcome FilePlacer::finish_move(const NativePath& target) {
    // The source is still held against writers; the last look catches a rename or replacement.
    const std::optional<FileIdentity> seen = staged->source_identity;
    if (seen && file_identity(source, true) != seen) {
        staged.reset();
        ::DeleteFileW(target.c_str());
        return {PlaceStatus::failed, SOURCE_CHANGED_TEXT};
    }
    ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool removed = ::DeleteFileW(source.c_str());
    const DWORD error = ::GetLastError();
    staged.reset();  // the removal completes as the hold closes
    if (!removed) {
        ::DeleteFileW(target.c_str());
        return failure(QStringLiteral("无法删除源文件"), source, win_error_text(error));
    }
    return {PlaceStatus::done, {}};
}

PlaceOutcome check_copy_source(const NativePath& source, const OpenedFolder*) {
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return failure(QStringLiteral("源路径是文件夹"), source, win_error_text(ERROR_DIRECTORY));
    }
    const HandleGuard held{::CreateFileW(source.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (held.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            return {PlaceStatus::in_use, SOURCE_IN_USE_TEXT};
        }
        return failure(QStringLiteral("无法读取源文件"), source, win_error_text(error));
    }
    return {PlaceStatus::done, {}};
}

bool path_taken(const NativePath& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool links_trusted(const NativePath&, const NativePath&) {
    return true;
}

bool same_bytes(const NativePath& a, const NativePath& b) {
    const auto open = [](const NativePath& path) {
        return ::CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    };
    const HandleGuard files[2] = {{open(a)}, {open(b)}};
    if (files[0].handle == INVALID_HANDLE_VALUE || files[1].handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    return same_pieces([&files](int side, char* buffer, qint64 size) -> qint64 {
        qint64 done = 0;
        while (done < size) {
            DWORD got = 0;
            if (!::ReadFile(files[side].handle, buffer + done, static_cast<DWORD>(size - done),
                            &got, nullptr)) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            done += got;
        }
        return done;
    });
}

bool is_directory(const NativePath& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PathKind path_kind(const NativePath& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::missing;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return PathKind::link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::other : PathKind::regular;
}

namespace {

bool file_identity(const NativePath& path, BY_HANDLE_FILE_INFORMATION& info) {
    HandleGuard file{::CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return file.handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file.handle, &info);
}

}  // namespace

bool same_file(const NativePath& a, const NativePath& b) {
    BY_HANDLE_FILE_INFORMATION left, right;
    return file_identity(a, left) && file_identity(b, right) &&
           left.dwVolumeSerialNumber == right.dwVolumeSerialNumber &&
           left.nFileIndexHigh == right.nFileIndexHigh && left.nFileIndexLow == right.nFileIndexLow;
}

std::optional<FileIdentity> file_identity(const NativePath& path, bool follow_links) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HandleGuard file{::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return identity_of(file.handle);
}

Result<void> ensure_directory(const NativePath& path, std::vector<NativePath>* created) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return {};
        }
        return Failure{FailureCode::system,
                       describe_path_error(QStringLiteral("无法创建文件夹"), path,
                                           QStringLiteral("同名文件已存在，不是文件夹"))};
    }
    const NativePath parent = native_parent(path);
    if (!parent.empty() && parent != path && parent.size() > 7) {  // above "\\?\C:\"
        if (Result<void> made = ensure_directory(parent, created); !made) {
            return made;
        }
    }
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return Failure{FailureCode::system,
                           describe_path_error(QStringLiteral("无法创建文件夹"), path,
                                               win_error_text(::GetLastError()))};
        }
    } else if (created != nullptr) {
        created->push_back(path);
    }
    return {};
}

bool remove_empty_directory(const NativePath& path) {
    return ::RemoveDirectoryW(path.c_str()) != 0;
}

std::optional<qint64> folder_time(const NativePath& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    return unix_nanoseconds(ticks_of(data.ftLastWriteTime));
}

bool set_folder_time(const NativePath& path, qint64 mtime_ns) {
    const HandleGuard folder{::CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr)};
    if (folder.handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const qint64 ticks = mtime_ns / 100 + 116444736000000000LL;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ::SetFileTime(folder.handle, nullptr, nullptr, &written) != 0;
}

void remove_leftovers(const NativePath& folder, const std::string& prefix) {
    const NativePath pattern =
        native_join(folder, NativePath(prefix.begin(), prefix.end()) + L"*.tmp");
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const NativePath leftover = native_join(folder, data.cFileName);
        ::SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(leftover.c_str());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

Result<void> remove_own_file(const NativePath& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return remove_file(path);
    }
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    Result<void> removed = remove_file(path);
    if (!removed) {
        ::SetFileAttributesW(path.c_str(), attributes);
    }
    return removed;
}

Result<void> remove_file(const NativePath& path) {
    if (!::DeleteFileW(path.c_str())) {
        return Failure{FailureCode::system,
                       describe_path_error(QStringLiteral("无法删除文件"), path,
                                           win_error_text(::GetLastError()))};
    }
    return {};
}
