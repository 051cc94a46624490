// The freedesktop trash, written by the program itself: Qt's moveToTrash walks paths (a folder
// swapped for a link is followed) and, on a volume without a trash of its own, aims at the home
// trash, which it cannot reach from there without copying.
#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/file_ops_shared.h"
#include "fs/opened_folders.h"
#include "fs/trash.h"
#include "platform/system_error.h"

using file_ops_detail::identity_of;

namespace {

// How many names a file may try in the trash before it gives up (files of one name trashed
// again and again).
constexpr int MAX_TRASH_NAMES = 10000;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd; }
    bool ok() const { return fd >= 0; }

  private:
    int fd;
};

std::optional<struct stat> status_of(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? std::optional<struct stat>(status) : std::nullopt;
}

// What stands at name in dir itself (a link not followed).
std::optional<struct stat> status_at(int dir, const char* name) {
    struct stat status {};
    return ::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0
               ? std::optional<struct stat>(status)
               : std::nullopt;
}

// The folder name in dir, never through a link; made (only the user may enter it) when missing
// and make.
Fd open_folder_in(int dir, const char* name, bool make) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name, flags);
    if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(dir, name, 0700) == 0 || errno == EEXIST) {
            fd = ::openat(dir, name, flags);
        }
    }
    return Fd(fd);
}

// A trash folder with its files/ and info/, on one device.
struct Trash {
    NativePath path;
    Fd files;
    Fd info;
};

// files/ and info/ in an opened trash folder, when both are real folders on its device.
std::optional<Trash> trash_in(const Fd& folder, NativePath path, dev_t device) {
    const std::optional<struct stat> own = status_of(folder.get());
    if (!own || own->st_dev != device) {
        return std::nullopt;
    }
    Trash trash{std::move(path), open_folder_in(folder.get(), "files", true),
                open_folder_in(folder.get(), "info", true)};
    if (!trash.files.ok() || !trash.info.ok()) {
        return std::nullopt;
    }
    const std::optional<struct stat> files = status_of(trash.files.get());
    const std::optional<struct stat> info = status_of(trash.info.get());
    if (!files || !info || files->st_dev != device || info->st_dev != device) {
        return std::nullopt;
    }
    return trash;
}

// The folder the user's data lives in ($XDG_DATA_HOME, else ~/.local/share), made when missing.
NativePath data_home() {
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith('/')) {
        data = qgetenv("HOME") + "/.local/share";
    }
    const NativePath path = data.toStdString();
    (void)ensure_directory(path);
    return path;
}

// The home trash, where it is on the file's device.
std::optional<Trash> home_trash(dev_t device) {
    const NativePath data = data_home();
    // The user's own data folder, as named (a link the user made to it is followed).
    const Fd folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<struct stat> status = folder.ok() ? status_of(folder.get()) : std::nullopt;
    if (!status || status->st_dev != device) {
        return std::nullopt;
    }
    const Fd trash = open_folder_in(folder.get(), "Trash", true);
    return trash.ok() ? trash_in(trash, native_join(data, "Trash"), device) : std::nullopt;
}

// The top folder of the volume a folder is on: the highest folder above it on the same device.
NativePath top_folder(NativePath folder, dev_t device) {
    for (NativePath parent = native_parent(folder); !parent.empty() && parent != folder;
         parent = native_parent(folder)) {
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device) {
            break;
        }
        folder = parent;
    }
    return folder;
}

// The trash of another volume: $topdir/.Trash/$uid where an administrator made .Trash (a real,
// sticky folder), else $topdir/.Trash-$uid, the user's own.
std::optional<Trash> volume_trash(const NativePath& folder, dev_t device) {
    const NativePath top = top_folder(folder, device);
    const Fd top_folder_fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top_folder_fd.ok()) {
        return std::nullopt;
    }
    const uid_t uid = ::getuid();
    const std::string user = std::to_string(uid);
    const auto owned = [&](const Fd& fd) {
        const std::optional<struct stat> status = fd.ok() ? status_of(fd.get()) : std::nullopt;
        return status && status->st_uid == uid && status->st_dev == device;
    };
    if (const Fd shared = open_folder_in(top_folder_fd.get(), ".Trash", false); shared.ok()) {
        const std::optional<struct stat> status = status_of(shared.get());
        if (status && (status->st_mode & S_ISVTX) != 0 && status->st_dev == device) {
            if (const Fd own = open_folder_in(shared.get(), user.c_str(), true); owned(own)) {
                if (std::optional<Trash> trash =
                        trash_in(own, native_join(native_join(top, ".Trash"), user), device)) {
                    return trash;
                }
            }
        }
    }
    const std::string name = ".Trash-" + user;
    const Fd own = open_folder_in(top_folder_fd.get(), name.c_str(), true);
    return owned(own) ? trash_in(own, native_join(top, name), device) : std::nullopt;
}

// The trash for a file on device: the home trash where it is on that device, else the volume's.
std::optional<Trash> trash_for(const NativePath& folder, dev_t device) {
    if (std::optional<Trash> home = home_trash(device)) {
        return home;
    }
    return volume_trash(folder, device);
}

// The name a file tries in the trash: its own, then with a number before its extension.
NativePath trash_name(const NativePath& name, int n) {
    if (n == 0) {
        return name;
    }
    const size_t dot = name.rfind('.');
    const bool extension = dot != NativePath::npos && dot > 0;
    const NativePath stem = extension ? name.substr(0, dot) : name;
    return stem + "." + std::to_string(n + 1) + (extension ? name.substr(dot) : NativePath());
}

// The note's text: where the file came from (percent-encoded bytes) and when it went.
QByteArray trash_info(const NativePath& path) {
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QByteArray::fromStdString(path), "/") +
           "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
           "\n";
}

bool write_all(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return ::fsync(fd) == 0;
}

struct At {
    int dir = AT_FDCWD;
    NativePath name;
};

At at(const std::shared_ptr<const OpenedFolder>& folder, const NativePath& path) {
    if (folder) {
        return {folder->handle(), native_file_name(path)};
    }
    return {AT_FDCWD, path};
}

bool is_expected(const std::optional<struct stat>& status, const FileIdentity& expected) {
    return status && S_ISREG(status->st_mode) && identity_of(*status).same_contents_as(expected);
}

}  // namespace

TrashOutcome move_to_trash(const NativePath& path,
                           const std::shared_ptr<const OpenedFolder>& folder,
                           const FileIdentity& expected) {
    const At source = at(folder, path);
    const std::optional<struct stat> before = status_at(source.dir, source.name.c_str());
    if (!is_expected(before, expected)) {
        return {TrashStatus::changed, {}, {}, TRASH_CHANGED_TEXT};
    }
    const std::optional<Trash> trash = trash_for(native_parent(path), before->st_dev);
    if (!trash) {
        return {TrashStatus::no_trash, {}, {}, NO_TRASH_TEXT};
    }
    const NativePath own_name = native_file_name(path);
    const QByteArray info = trash_info(path);
    for (int n = 0; n < MAX_TRASH_NAMES; ++n) {
        const NativePath name = trash_name(own_name, n);
        const NativePath note = name + ".trashinfo";
        // The note is made first and exclusively: its name is this file's in the trash.
        const Fd info_file(::openat(trash->info.get(), note.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info_file.ok() && errno == EEXIST) {
            continue;
        }
        if (!info_file.ok() || !write_all(info_file.get(), info)) {
            const int error = errno;
            (void)::unlinkat(trash->info.get(), note.c_str(), 0);
            return {TrashStatus::failed, {}, {}, errno_text(error)};
        }
        // Looked at again right before it goes: a file edited or replaced meanwhile stays.
        if (!is_expected(status_at(source.dir, source.name.c_str()), expected)) {
            (void)::unlinkat(trash->info.get(), note.c_str(), 0);
            return {TrashStatus::changed, {}, {}, TRASH_CHANGED_TEXT};
        }
        if (::renameat2(source.dir, source.name.c_str(), trash->files.get(), name.c_str(),
                        RENAME_NOREPLACE) != 0) {
            const int error = errno;
            (void)::unlinkat(trash->info.get(), note.c_str(), 0);
            if (error == EEXIST) {
                continue;  // a file without its note stands under the name
            }
            if (error == EXDEV) {
                return {TrashStatus::no_trash, {}, {}, NO_TRASH_TEXT};
            }
            return {TrashStatus::failed, {}, {}, errno_text(error)};
        }
        const TrashPlace place{native_join(native_join(trash->path, "files"), name),
                               native_join(native_join(trash->path, "info"), note)};
        const std::optional<struct stat> now = status_at(trash->files.get(), name.c_str());
        return {TrashStatus::done, place, now ? identity_of(*now) : identity_of(*before), {}};
    }
    return {TrashStatus::failed, {}, {}, errno_text(EEXIST)};
}

namespace {

// The folder of a place in the trash, never a link itself.
Fd open_trash_folder(const NativePath& place) {
    return Fd(
        ::open(native_parent(place).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<RestoreStatus> trashed_state(const Fd& files, const NativePath& name,
                                           const FileIdentity& trashed) {
    const std::optional<struct stat> now =
        files.ok() ? status_at(files.get(), name.c_str()) : std::nullopt;
    if (!now || !S_ISREG(now->st_mode) || !identity_of(*now).same_file_as(trashed)) {
        return RestoreStatus::gone;  // another file under its name is not the one that went
    }
    if (!identity_of(*now).same_contents_as(trashed)) {
        return RestoreStatus::changed;
    }
    return std::nullopt;
}

}  // namespace

RestoreOutcome restore_from_trash(const TrashPlace& place, const FileIdentity& trashed,
                                  const NativePath& original,
                                  const std::shared_ptr<const OpenedFolder>& original_folder) {
    const Fd files = open_trash_folder(place.file);
    const NativePath name = native_file_name(place.file);
    if (const std::optional<RestoreStatus> state = trashed_state(files, name, trashed)) {
        return {*state};
    }
    const At to = at(original_folder, original);
    if (::renameat2(files.get(), name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            return {RestoreStatus::original_taken};
        }
        return {RestoreStatus::failed, errno_text(error)};
    }
    if (const Fd info = open_trash_folder(place.note); info.ok()) {
        (void)::unlinkat(info.get(), native_file_name(place.note).c_str(), 0);
    }
    const std::optional<struct stat> back = status_at(to.dir, to.name.c_str());
    return {RestoreStatus::done,
            {},
            back ? std::optional<FileIdentity>(identity_of(*back)) : std::nullopt};
}

TrashPlace trash_place_of(const NativePath& file) {
    const NativePath trash = native_parent(native_parent(file));
    return {file, native_join(native_join(trash, "info"), native_file_name(file) + ".trashinfo")};
}

bool still_in_trash(const TrashPlace& place, const FileIdentity& trashed) {
    return !trashed_state(open_trash_folder(place.file), native_file_name(place.file), trashed);
}
