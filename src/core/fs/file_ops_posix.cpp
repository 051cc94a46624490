// The POSIX half of file_ops: renameat2 without replacing, unnamed files linked into place,
// descriptors held from open to rename.
#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/file_ops.h"
#include "fs/file_ops_shared.h"
#include "fs/opened_folders.h"
#include "platform/console.h"
#include "platform/system_error.h"
#include "sort/write_check.h"

using namespace file_ops_detail;

namespace file_ops_detail {

qint64 nanoseconds(const struct timespec& time) {
    return static_cast<qint64>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

FileIdentity identity_of(const struct stat& status) {
    return {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
            static_cast<qint64>(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

}  // namespace file_ops_detail

namespace {

mode_t process_umask() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

bool metadata_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EACCES ||
           error == EROFS || error == EINVAL;
}

// Copies from the current offsets to the end, in pieces, telling on_bytes after each one (an
// empty on_bytes goes on). copy_file_range may report 0 at once where it cannot copy (some file
// systems, /proc); then plain reads carry on to the real end. The copy ends at the expected size
// (a file that grows meanwhile is not chased: its status tells the caller it changed); a file
// that claims no size (/proc) is read to its real end. Returns false with errno set on an error,
// and with errno 0 when on_bytes asked to stop.
bool copy_bytes(int from, int to, qint64 expected, qint64& copied,
                const std::function<bool(qint64, qint64)>& on_bytes) {
    // Pieces small enough that a stop is seen within a fraction of a second even on slow disks.
    constexpr size_t RANGE_PIECE = size_t{32} << 20;
    const auto go_on = [&] {
        if (on_bytes && !on_bytes(copied, expected)) {
            errno = 0;
            return false;
        }
        return true;
    };
    bool use_range = true;
    while (true) {
        if (expected > 0 && copied >= expected) {
            return true;
        }
        const size_t wanted =
            expected > 0 ? static_cast<size_t>(std::min<qint64>(expected - copied, RANGE_PIECE))
                         : RANGE_PIECE;
        if (use_range) {
            const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, wanted, 0);
            if (got > 0) {
                copied += got;
                if (!go_on()) {
                    return false;
                }
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                errno != EOPNOTSUPP && errno != EPERM) {
                return false;
            }
            use_range = false;  // zero or not offered: read until the real end
        }
        char buffer[1 << 16];
        const ssize_t got = ::read(from, buffer, std::min(sizeof buffer, wanted));
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            written += put;
        }
        copied += got;
        if (!go_on()) {
            return false;
        }
    }
}

struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A file by its name in a held folder, or by its path where no folder is held.
struct At {
    int dir = AT_FDCWD;
    NativePath name;
    const char* c() const { return name.empty() ? "." : name.c_str(); }
};

At at(const std::shared_ptr<const OpenedFolder>& folder, const NativePath& path) {
    if (folder) {
        return {folder->handle(), native_file_name(path)};
    }
    return {AT_FDCWD, path};
}

// What stands there itself, a link not followed.
std::optional<FileIdentity> identity_at(const At& file) {
    struct stat status {};
    if (::fstatat(file.dir, file.c(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return identity_of(status);
}

}  // namespace

// A complete copy waiting in the target folder: an unnamed file (O_TMPFILE) or, where the file
// system offers none, a hidden temporary name.
struct FilePlacer::Staged {
    int fd = -1;
    NativePath folder;
    int dir = AT_FDCWD;    // the folder where it is held open
    NativePath temp_name;  // empty for an unnamed file; relative to dir

    ~Staged() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!temp_name.empty()) {
            ::unlinkat(dir, temp_name.c_str(), 0);
        }
    }

    NativePath new_temporary_name() const {
        return temporary_name(dir == AT_FDCWD ? folder : NativePath());
    }

    // An unnamed file (O_TMPFILE) leaves nothing behind when the program is killed and, on
    // ext4, costs less than a temporary name and a rename; file systems without it get a
    // hidden temporary name.
    PlaceOutcome create(const NativePath& target_folder, int held, mode_t mode) {
        folder = target_folder;
        dir = held;
        const char* where = held != AT_FDCWD ? "." : folder.empty() ? "." : folder.c_str();
        fd = ::openat(held, where, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
        if (fd >= 0) {
            return {PlaceStatus::done, {}};
        }
        if (errno == ENOENT || errno == ENOTDIR) {
            return failure(QStringLiteral("目标文件夹不存在"), folder, errno_text(errno), true);
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            temp_name = new_temporary_name();
            fd = ::openat(dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode & 0777);
            if (fd >= 0) {
                return {PlaceStatus::done, {}};
            }
            if (errno != EEXIST) {
                break;
            }
        }
        const int error = errno;
        temp_name.clear();
        if (error == ENOENT || error == ENOTDIR) {
            return failure(QStringLiteral("目标文件夹不存在"), folder, errno_text(error), true);
        }
        return failure(QStringLiteral("无法在目标文件夹中写入"), folder, errno_text(error));
    }

    PlaceOutcome fill(int from, const struct stat& status, const NativePath& source, bool durable,
                      const std::function<bool(qint64, qint64)>& on_bytes) {
        qint64 copied = 0;
        const qint64 expected = static_cast<qint64>(status.st_size);
        if (!copy_bytes(from, fd, expected, copied, on_bytes)) {
            if (errno == 0) {
                return {PlaceStatus::abandoned, {}};
            }
            return failure(QStringLiteral("复制文件失败"), source, errno_text(errno));
        }
        if (copied != expected) {
            return failure(QStringLiteral("复制文件失败"), source, SIZE_MISMATCH);
        }
        // File systems without Unix permissions (FAT, exFAT, NTFS) refuse these; the content is
        // what counts, as with cp -p.
        // Created with the source's bits already: only what the umask took or creation cannot
        // give (set-id, sticky) needs a call.
        const mode_t wanted = status.st_mode & 07777;
        if ((wanted & (07000 | process_umask())) != 0 && ::fchmod(fd, wanted) != 0 &&
            !metadata_unsupported(errno)) {
            return failure(QStringLiteral("无法设置文件权限"), source, errno_text(errno));
        }
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        if (::futimens(fd, times) != 0 && !metadata_unsupported(errno)) {
            return failure(QStringLiteral("无法设置文件时间"), source, errno_text(errno));
        }
        if (durable && ::fsync(fd) != 0) {
            return failure(QStringLiteral("无法写入目标文件"), folder, errno_text(errno));
        }
        return {PlaceStatus::done, {}};
    }

    // The target is named in the same folder (dir, where it is held).
    PlaceOutcome link_as(const NativePath& target) {
        const NativePath name = dir == AT_FDCWD ? target : native_file_name(target);
        if (temp_name.empty()) {
            return link_unnamed(target, name);
        }
        if (::renameat2(dir, temp_name.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) {
            temp_name.clear();
            return {PlaceStatus::done, {}};
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return link_error(target, errno);
        }
        if (::linkat(dir, temp_name.c_str(), dir, name.c_str(), 0) != 0) {
            return link_error(target, errno);
        }
        ::unlinkat(dir, temp_name.c_str(), 0);
        temp_name.clear();
        return {PlaceStatus::done, {}};
    }

    // Gives the unnamed file its name; linkat refuses to replace anything. Linking the descriptor
    // itself needs CAP_DAC_READ_SEARCH; without it, its /proc name does the same.
    PlaceOutcome link_unnamed(const NativePath& target, const NativePath& name) {
        // Learnt once per process, by whichever worker places first: shared, so atomic.
        static std::atomic<bool> descriptor_links = true;
        if (descriptor_links.load(std::memory_order_relaxed)) {
            if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
                return {PlaceStatus::done, {}};
            }
            if (errno != ENOENT && errno != EPERM) {
                return link_error(target, errno);
            }
        }
        char proc_path[64];
        std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, proc_path, dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return link_error(target, errno);
        }
        descriptor_links.store(false, std::memory_order_relaxed);
        return {PlaceStatus::done, {}};
    }

    static PlaceOutcome link_error(const NativePath& target, int error) {
        if (error == EEXIST) {
            return {PlaceStatus::target_exists, {}};
        }
        return failure(QStringLiteral("无法写入目标文件"), target, errno_text(error),
                       error == ENOENT);
    }
};

namespace {

// Opens a copy's source without blocking (a pipe without writer, a device) and takes only a
// regular file.
// Why a copy refuses a source of that status (a folder, a pipe, a socket, a device); done for a
// regular file. A copy and a dry run say it alike.
PlaceOutcome kind_refusal(const NativePath& source, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) {
        return failure(QStringLiteral("源路径是文件夹"), source, errno_text(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
        return {PlaceStatus::not_regular, NOT_REGULAR};
    }
    return {PlaceStatus::done, {}};
}

// The file's own link is followed, as ever; only its folder is held.
PlaceOutcome open_source(const NativePath& source, const At& in, FdGuard& from,
                         struct stat& status) {
    from.fd = ::openat(in.dir, in.c(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from.fd < 0 || ::fstat(from.fd, &status) != 0) {
        const int error = errno;
        if (::fstatat(in.dir, in.c(), &status, 0) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode)) {
            return {PlaceStatus::not_regular, NOT_REGULAR};  // a socket
        }
        return failure(QStringLiteral("无法读取源文件"), source, errno_text(error));
    }
    return kind_refusal(source, status);
}

// A rename that failed with ENOENT: the source gone, or the target's folder.
PlaceOutcome rename_error(const NativePath& source, const At& from, const NativePath& target,
                          int error) {
    struct stat status {};
    if (error == ENOENT && ::fstatat(from.dir, from.c(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return failure(QStringLiteral("目标文件夹不存在"), native_parent(target), errno_text(error),
                       true);
    }
    return failure(QStringLiteral("移动文件失败"), source, errno_text(error));
}

}  // namespace

FilePlacer::FilePlacer(NativePath source, bool move) : source(std::move(source)), move(move) {}

FilePlacer::~FilePlacer() = default;

PlaceOutcome FilePlacer::place(const NativePath& target) {
    if (staged) {
        PlaceOutcome linked = staged->link_as(target);
        if (linked.status == PlaceStatus::done && move) {
            linked = finish_move(target);
        }
        if (linked.status == PlaceStatus::done) {
            linked.placed = identity_at(at(target_folder, target));
        }
        return linked;
    }
    return move ? move_to(target) : copy_to(target, false);
}

PlaceOutcome FilePlacer::move_to(const NativePath& target) {
    const At from = at(source_folder, source);
    const At to = at(target_folder, target);
    if (::renameat2(from.dir, from.c(), to.dir, to.c(), RENAME_NOREPLACE) == 0) {
        // As it stands now, its change time moved by the rename: an undo puts it back only
        // while it is so.
        return {PlaceStatus::done, {}, false, identity_at(to)};
    }
    const int error = errno;
    switch (error) {
        case EEXIST:
            return {PlaceStatus::target_exists, {}};
        case EXDEV: {
            // A link moves as a link, as mv does: what it points to is not the run's to copy.
            struct stat status {};
            const bool link = ::fstatat(from.dir, from.c(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(status.st_mode);
            return link ? link_to(target) : copy_to(target, true);
        }
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            // No atomic no-replace rename here; a hard link cannot replace anything either.
            if (::linkat(from.dir, from.c(), to.dir, to.c(), 0) != 0) {
                if (errno == EEXIST) {
                    return {PlaceStatus::target_exists, {}};
                }
                return rename_error(source, from, target, errno);
            }
            if (::unlinkat(from.dir, from.c(), 0) != 0) {
                const int unlink_error = errno;
                ::unlinkat(to.dir, to.c(), 0);
                return failure(QStringLiteral("移动文件失败"), source, errno_text(unlink_error));
            }
            return {PlaceStatus::done, {}};
        default:
            return rename_error(source, from, target, error);
    }
}

PlaceOutcome FilePlacer::copy_to(const NativePath& target, bool durable) {
    FdGuard from;
    struct stat status {};
    PlaceOutcome opened = open_source(source, at(source_folder, source), from, status);
    if (opened.status != PlaceStatus::done) {
        return opened;
    }
    // Asked on the descriptor the copy reads from: no open of its own. Unknown counts as free
    // here; the source's status below still catches a writer.
    if (write_state_of(from.fd) == WriteState::held) {
        return {PlaceStatus::in_use, SOURCE_IN_USE_TEXT};
    }
    source_seen = identity_of(status);
    auto fresh = std::make_unique<Staged>();
    PlaceOutcome made = fresh->create(
        native_parent(target), target_folder ? target_folder->handle() : AT_FDCWD, status.st_mode);
    if (made.status != PlaceStatus::done) {
        return made;
    }
    PlaceOutcome filled = fresh->fill(from.fd, status, source, durable, on_bytes);
    if (filled.status != PlaceStatus::done) {
        return filled;
    }
    struct stat after {};
    if (::fstat(from.fd, &after) != 0 || identity_of(after) != *source_seen) {
        return {PlaceStatus::failed, SOURCE_CHANGED_TEXT};
    }
    struct stat copy_status {};
    if (::fstat(fresh->fd, &copy_status) != 0) {
        return failure(QStringLiteral("无法写入目标文件"), fresh->folder, errno_text(errno));
    }
    if (before_naming && !before_naming(identity_of(copy_status), identity_of(status))) {
        return {PlaceStatus::failed, NOT_RECORDED};
    }
    staged = std::move(fresh);
    return place(target);
}

// A link made again on the other file system, under a hidden name first, then named as a copy is.
PlaceOutcome FilePlacer::link_to(const NativePath& target) {
    const At from = at(source_folder, source);
    struct stat source_status {};
    if (::fstatat(from.dir, from.c(), &source_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure(QStringLiteral("无法读取源文件"), source, errno_text(errno));
    }
    std::string text(static_cast<size_t>(source_status.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(from.dir, from.c(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) {
        return failure(QStringLiteral("无法读取源文件"), source,
                       errno_text(length < 0 ? errno : EIO));
    }
    text.resize(static_cast<size_t>(length));
    auto fresh = std::make_unique<Staged>();
    fresh->folder = native_parent(target);
    fresh->dir = target_folder ? target_folder->handle() : AT_FDCWD;
    for (int attempt = 0; attempt < 8 && fresh->temp_name.empty(); ++attempt) {
        NativePath name = fresh->new_temporary_name();
        if (::symlinkat(text.c_str(), fresh->dir, name.c_str()) == 0) {
            fresh->temp_name = std::move(name);
        } else if (errno != EEXIST) {
            return failure(QStringLiteral("无法在目标文件夹中写入"), fresh->folder,
                           errno_text(errno), errno == ENOENT);
        }
    }
    struct stat link_status {};
    if (fresh->temp_name.empty() ||
        ::fstatat(fresh->dir, fresh->temp_name.c_str(), &link_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure(QStringLiteral("无法在目标文件夹中写入"), fresh->folder, errno_text(EEXIST));
    }
    if (before_naming && !before_naming(identity_of(link_status), identity_of(source_status))) {
        return {PlaceStatus::failed, NOT_RECORDED};
    }
    staged = std::move(fresh);
    return place(target);
}

// The copy has its name and is on disk: only now may the source go. Where the folder cannot be
// flushed, the name may not survive a power cut: the source stays and the copy goes.
PlaceOutcome FilePlacer::finish_move(const NativePath& target) {
    const NativePath folder = native_parent(target);
    const At to = at(target_folder, target);
    const At from = at(source_folder, source);
    FdGuard opened{target_folder ? -1
                                 : ::open(folder.empty() ? "." : folder.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const int dir = target_folder ? target_folder->handle() : opened.fd;
    // Some file systems offer no flush of a folder (EINVAL): their names are as safe as they get.
    if (dir < 0 || (::fsync(dir) != 0 && errno != EINVAL)) {
        const int error = errno;
        staged.reset();
        ::unlinkat(to.dir, to.c(), 0);
        return failure(QStringLiteral("无法写入目标文件夹"), folder, errno_text(error));
    }
    staged.reset();
    // The last look before the source goes: written to, replaced or moved since the copy opened
    // it, it stays and the copy goes.
    const std::optional<FileIdentity> now = identity_at(from);
    if (source_seen && now != source_seen) {
        ::unlinkat(to.dir, to.c(), 0);
        return {PlaceStatus::failed, SOURCE_CHANGED_TEXT};
    }
    if (::unlinkat(from.dir, from.c(), 0) != 0) {
        const int error = errno;
        ::unlinkat(to.dir, to.c(), 0);
        return failure(QStringLiteral("无法删除源文件"), source, errno_text(error));
    }
    return {PlaceStatus::done, {}};
}

// What open_source would meet, found without opening the file (a plan looks at every file: an
// open and a close each cost it a second in a hundred thousand).
PlaceOutcome check_copy_source(const NativePath& source, const OpenedFolder* folder) {
    // By name in the folder held open: one step to look up rather than the whole path.
    const NativePath name = folder != nullptr ? native_file_name(source) : NativePath();
    const int dir = folder != nullptr ? folder->handle() : AT_FDCWD;
    const char* const at = folder != nullptr ? name.c_str() : source.c_str();
    struct stat status {};
    if (::fstatat(dir, at, &status, 0) != 0) {
        return failure(QStringLiteral("无法读取源文件"), source, errno_text(errno));
    }
    if (PlaceOutcome refused = kind_refusal(source, status); refused.status != PlaceStatus::done) {
        return refused;
    }
    // The bits answer for nearly every file; the system is asked (access lists, capabilities)
    // only where they refuse.
    const uid_t user = ::geteuid();
    const bool readable = user == 0 || (status.st_mode & S_IROTH) != 0 ||
                          (status.st_uid == user && (status.st_mode & S_IRUSR) != 0);
    if (!readable && ::faccessat(dir, at, R_OK, AT_EACCESS) != 0) {
        return failure(QStringLiteral("无法读取源文件"), source, errno_text(errno));
    }
    return {PlaceStatus::done, {}};
}

bool path_taken(const NativePath& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool links_trusted(const NativePath& base, const NativePath& folder) {
    const uid_t me = ::geteuid();
    for (NativePath at = folder; native_lies_below(at, base); at = native_parent(at)) {
        struct stat status {};
        if (::lstat(at.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && status.st_uid != me &&
            status.st_uid != 0) {
            return false;
        }
    }
    return true;
}

bool same_bytes(const NativePath& a, const NativePath& b) {
    const FdGuard files[2] = {{::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)},
                              {::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)}};
    if (files[0].fd < 0 || files[1].fd < 0) {
        return false;
    }
    return same_pieces([&files](int side, char* buffer, qint64 size) -> qint64 {
        qint64 done = 0;
        while (done < size) {
            const ssize_t got =
                ::read(files[side].fd, buffer + done, static_cast<size_t>(size - done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return got < 0 ? -1 : done;
            }
            done += got;
        }
        return done;
    });
}

bool is_directory(const NativePath& path) {
    struct stat status {};
    return ::stat(path.empty() ? "." : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

PathKind path_kind(const NativePath& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return PathKind::missing;
    }
    if (S_ISLNK(status.st_mode)) {
        return PathKind::link;
    }
    return S_ISREG(status.st_mode) ? PathKind::regular : PathKind::other;
}

bool same_file(const NativePath& a, const NativePath& b) {
    struct stat left {
    }, right{};
    return ::stat(a.c_str(), &left) == 0 && ::stat(b.c_str(), &right) == 0 &&
           left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

std::optional<FileIdentity> file_identity(const NativePath& path, bool follow_links) {
    struct stat status {};
    const int got = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (got != 0) {
        return std::nullopt;
    }
    return identity_of(status);
}

Result<void> ensure_directory(const NativePath& path, std::vector<NativePath>* created) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return {};
        }
        return Failure{FailureCode::system,
                       describe_path_error(QStringLiteral("无法创建文件夹"), path,
                                           QStringLiteral("同名文件已存在，不是文件夹"))};
    }
    if (::lstat(path.c_str(), &status) == 0) {
        return Failure{FailureCode::system,
                       describe_path_error(QStringLiteral("无法创建文件夹"), path,
                                           QStringLiteral("同名文件已存在，不是文件夹"))};
    }
    const NativePath parent = native_parent(path);
    if (!parent.empty() && parent != path) {
        if (Result<void> made = ensure_directory(parent, created); !made) {
            return made;
        }
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno != EEXIST) {
            return Failure{
                FailureCode::system,
                describe_path_error(QStringLiteral("无法创建文件夹"), path, errno_text(errno))};
        }
    } else if (created != nullptr) {
        created->push_back(path);
    }
    return {};
}

bool remove_empty_directory(const NativePath& path) {
    return ::rmdir(path.c_str()) == 0;
}

std::optional<qint64> folder_time(const NativePath& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return qint64{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

bool set_folder_time(const NativePath& path, qint64 mtime_ns) {
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(mtime_ns / 1000000000), static_cast<long>(mtime_ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_leftovers(const NativePath& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            name.substr(name.size() - 4) == ".tmp") {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

Result<void> remove_file(const NativePath& path) {
    if (::unlink(path.c_str()) != 0) {
        return Failure{FailureCode::system, describe_path_error(QStringLiteral("无法删除文件"),
                                                                path, errno_text(errno))};
    }
    return {};
}

Result<void> remove_own_file(const NativePath& path) {
    return remove_file(path);  // a read-only file goes with its folder's permission
}
