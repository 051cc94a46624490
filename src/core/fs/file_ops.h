#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "platform/native_path.h"

class OpenedFolder;

// What tells one file from another and from its own earlier states: on POSIX systems the device,
// inode and change time (which no user tool can set back), on Windows the volume serial number,
// file ID and change time; with size and modification time as the file system stored them.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;

    bool same_file_as(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    // The same file with the same size and modification time (its change time may differ: a
    // rename or a new link changes it).
    bool same_contents_as(const FileIdentity& other) const {
        return same_file_as(other) && size == other.size && mtime_ns == other.mtime_ns;
    }
    bool operator==(const FileIdentity& other) const = default;
};

// The identity of what stands at a path; a link itself unless follow_links. Nothing when the
// path cannot be read.
std::optional<FileIdentity> file_identity(const NativePath& path, bool follow_links = false);

// Moving and copying that never replace an existing file and never leave a half-written file
// under a real name.
enum class PlaceStatus {
    done,           // the file is at the target
    target_exists,  // something already stands at the target; nothing was changed
    failed,         // nothing was changed; see the error text
    abandoned,      // on_bytes asked to stop during a copy: nothing was changed, nothing is left
    in_use,         // another process writes the source (a copy was asked for): nothing was changed
    not_regular,    // the source is a pipe, a socket or a device (a copy was asked for): left alone
};

// The reasons a copy (or a move to another file system) leaves its source where it is.
inline const QString SOURCE_CHANGED_TEXT = QStringLiteral("源文件在复制时被修改，已保留");
inline const QString SOURCE_IN_USE_TEXT = QStringLiteral("文件正在被写入，已跳过");

struct PlaceOutcome {
    PlaceStatus status;
    QString error;
    bool folder_missing = false;  // the target's folder was not there (it may be made again)
    // The placed file's identity once it has its name: a copy's, or the renamed file's own with
    // the change time the rename gave it.
    std::optional<FileIdentity> placed = std::nullopt;
};

// Places one file at a target, trying other names while the wanted one is taken. A copy (and a
// move to another file system) is written once into the target folder under no name, or a
// hidden temporary one, and only given a name when it is complete; it is never written twice
// for a clash. Whatever is left unplaced is removed when the placer goes.
//
// A copy is only made of a source no other process holds open for writing (where the system can
// tell), and only kept while the source is as it was when opened (device, inode, size,
// modification and change time): a source that changed meanwhile keeps its place and the copy
// goes. A move to another file system looks at the source once more right before removing it.
// POSIX offers no "remove only if unchanged": a write in the moment between that last look and
// the removal is not seen.
class FilePlacer {
  public:
    // mode move renames where the file system allows.
    FilePlacer(NativePath source, bool move);
    ~FilePlacer();
    FilePlacer(const FilePlacer&) = delete;
    FilePlacer& operator=(const FilePlacer&) = delete;

    PlaceOutcome place(const NativePath& target);

    // Told once of a complete copy before it is given a name: the copy's identity and the
    // source's as the copy read it. Returning false gives up the placement.
    std::function<bool(const FileIdentity& copy, const FileIdentity& source)> before_naming;

    // Told as a copy (or a move to another file system) goes: bytes written so far and the file's
    // size. Returning false abandons the copy; its unnamed or temporary file is removed. A rename
    // is never interrupted.
    std::function<bool(qint64 copied, qint64 size)> on_bytes;

    // The source's folder and the targets' folder, where they are held open: the file is then
    // reached by its name in them, never through their paths again (a folder swapped for a link
    // meanwhile leads nowhere else). Empty: by path.
    std::shared_ptr<const OpenedFolder> source_folder;
    std::shared_ptr<const OpenedFolder> target_folder;

  private:
    // Counts the placers alive in this process (their temporary files are their own to remove).
    struct Live {
        Live();
        ~Live();
        Live(const Live&) = delete;
        Live& operator=(const Live&) = delete;
    };
    struct Staged;
    PlaceOutcome move_to(const NativePath& target);
    PlaceOutcome copy_to(const NativePath& target, bool durable);
    PlaceOutcome link_to(const NativePath& target);
    PlaceOutcome finish_move(const NativePath& target);

    Live live;
    NativePath source;
    bool move;
    std::unique_ptr<Staged> staged;
    std::optional<FileIdentity> source_seen;  // the source as the copy opened it
};

// What a copy of source would meet before it writes anything (a source that is no regular file,
// cannot be read, or is being written where the system tells): status done when nothing, with
// the same outcome a copy gives otherwise. For a dry run that must say what the run will. Where
// the folder the source lies in is given (held open), the source is looked up by its name in it.
PlaceOutcome check_copy_source(const NativePath& source, const OpenedFolder* folder = nullptr);

// The device (volume) a path is on, or of the nearest folder above it that exists.
std::optional<quint64> device_of(const NativePath& path);

// Single attempts, for callers without clash naming.
PlaceOutcome copy_file_no_replace(const NativePath& source, const NativePath& target);
PlaceOutcome move_file_no_replace(const NativePath& source, const NativePath& target);

// True when anything (a dangling link included) stands at the path.
bool path_taken(const NativePath& path);

// Whether every folder from below base down to folder that is a link belongs to the user running
// the program or to root, as the kernel requires of links it follows in shared (sticky) folders;
// always true on Windows.
bool links_trusted(const NativePath& base, const NativePath& folder);

// True when the path is a folder (links followed).
bool is_directory(const NativePath& path);

// What stands at a path itself, a link not followed (on Windows a reparse point counts as a link).
enum class PathKind { missing, regular, link, other };
PathKind path_kind(const NativePath& path);

// Whether a file may be given up on the strength of a twin elsewhere: twin is a regular file at its
// own path (not a link), another file than original (not the same device and inode, or volume and
// file ID, as a hard link is), and holds the same bytes. A source replaced by a link to its copy
// would otherwise be compared with the copy itself.
enum class TwinCheck { same, differs, link };
TwinCheck check_twin(const NativePath& twin, const NativePath& original);

// True when both paths name the same file (links followed; on Windows letter case ignored, as
// the file system does).
bool same_file(const NativePath& a, const NativePath& b);

// True when both files can be read and hold the same bytes.
bool same_bytes(const NativePath& a, const NativePath& b);

// Creates the folder with every missing parent; the folders it made, outermost first, are added
// to created.
Result<void> ensure_directory(const NativePath& path, std::vector<NativePath>* created = nullptr);

// The start of the hidden temporary names this process gives copies in the making.
std::string temporary_prefix();

// Whether a placer of this process is at work now (on any thread): only then may a temporary name
// with this process's prefix be another's copy in the making.
bool placing_now();

// Removes what a killed process with this prefix left of its copies in a folder.
void remove_leftovers(const NativePath& folder, const std::string& prefix);

// Removes an empty folder; false when it is not empty or cannot be removed.
bool remove_empty_directory(const NativePath& path);
// Removes a folder that holds nothing but the system's caches (Thumbs.db, .DS_Store), the caches
// first (the undo's cleaning of the folders a run made); false when anything else is in it or it
// cannot be removed.
bool remove_emptied_directory(const NativePath& path);

// A real folder's modification time (a link to one is none); nothing for anything else.
std::optional<qint64> folder_time(const NativePath& path);
// Gives a folder its modification time back; false when it cannot.
bool set_folder_time(const NativePath& path, qint64 mtime_ns);

// Removes a file (not a folder).
Result<void> remove_file(const NativePath& path);
// Removes a file the run made itself (its copy of a file): on Windows the read-only attribute it
// copied from its source is cleared first, since Windows refuses to delete a read-only file; it
// is set again where the file still cannot be removed. Elsewhere as remove_file.
Result<void> remove_own_file(const NativePath& path);

// "{what} \"{path}\": {reason}", the path as shown to the user.
QString describe_path_error(const QString& what, const NativePath& path, const QString& reason);
