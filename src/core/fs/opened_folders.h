#pragma once

// Folders held open below a root, each reached from the one above it without following a link:
// a folder another program swapped for a link after the scan (or during the run) is met as a
// link, never walked through. A run reaches its files by name in these folders, so what it moves,
// copies, makes or removes is what stands in the folders it opened.
#include <QString>
#include <QtGlobal>

#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fs/folder_facts.h"
#include "platform/native_path.h"

// What the user is told of a file a run leaves where it is because a folder on its way is a link
// now.
inline const QString FOLDER_LINKED_TEXT = QStringLiteral("文件夹已被替换为链接，已跳过");

#ifdef Q_OS_WIN
using FolderHandle = void*;  // a HANDLE
#else
using FolderHandle = int;  // a descriptor
#endif

// One folder held open: on POSIX systems a descriptor opened with O_DIRECTORY, never through a
// link; on Windows a handle that does not follow reparse points, checked to be none, and held
// without sharing its deletion, so that neither it nor its name can be replaced while it is held.
class OpenedFolder {
  public:
    // above: the folder it was opened in, held as long as this one is where the system names
    // folders by path (Windows), so that no step above it can be replaced meanwhile.
    OpenedFolder(FolderHandle handle, NativePath path,
                 std::shared_ptr<const OpenedFolder> above = {});
    ~OpenedFolder();
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;

    FolderHandle handle() const { return held; }
    const NativePath& path() const { return where; }

  private:
    FolderHandle held;
    NativePath where;
    std::shared_ptr<const OpenedFolder> above;
};

enum class FolderReach {
    opened,   // folder points at it
    link,     // a step on the way (or the folder itself) is a link
    missing,  // a step on the way is not there
    failed,   // the system refused: see error
};

struct FolderAt {
    FolderReach reach = FolderReach::failed;
    std::shared_ptr<const OpenedFolder> folder = {};  // while opened
    int error = 0;                                    // errno, or the Win32 error
};

// Folders at the root and below it, opened when first asked for and kept (a bounded number: the
// oldest are closed as more are opened, and opened again when asked for again). The root is
// opened as named (a link the user named is followed); every step below it never follows one.
// Where the kernel has it, one openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) opens a folder
// from the nearest one held; elsewhere each step is an openat with O_NOFOLLOW.
class OpenedFolders {
  public:
    explicit OpenedFolders(NativePath root);
    ~OpenedFolders();
    OpenedFolders(const OpenedFolders&) = delete;
    OpenedFolders& operator=(const OpenedFolders&) = delete;

    const NativePath& root() const { return base; }
    // Whether a path is the root or lies below it.
    bool holds(const NativePath& folder) const;

    // The folder at a path, the root or below it.
    FolderAt open(const NativePath& folder);
    // The same, making the folders that are missing on the way (mode 0777 less the umask, as
    // mkdir does); those made are added to made, outermost first.
    FolderAt make(const NativePath& folder, std::vector<NativePath>* made = nullptr);
    // Closes a folder and those below it (before it is removed).
    void forget(const NativePath& folder);

  private:
    // The platform's walk from the nearest held folder (or the root, opened as named).
    FolderAt reach(const NativePath& folder, bool make, std::vector<NativePath>* made);
    FolderHandle open_root(bool make, std::vector<NativePath>* made);
    std::shared_ptr<const OpenedFolder> keep(const NativePath& folder, FolderHandle handle,
                                             std::shared_ptr<const OpenedFolder> above = {});
    // The nearest held folder above folder (set to its path), or nothing.
    std::shared_ptr<const OpenedFolder> nearest_held(const NativePath& folder, NativePath& from);

    NativePath base;
    std::unordered_map<NativePath, std::shared_ptr<const OpenedFolder>> held;
    std::list<NativePath> order;  // opened first, first closed
};

// The words for FolderAt's error.
QString folder_error_text(int error);

// The facts of a held folder; nothing when they cannot be read.
std::optional<FolderFacts> folder_facts(const OpenedFolder& folder);

// Whether a held folder holds nothing at all; false when it cannot be listed. With caches, the
// system's caches it holds (Thumbs.db, .DS_Store: regular files) do not count and are named
// there.
bool folder_is_empty(const OpenedFolder& folder, std::vector<NativePath>* caches = nullptr);

// Removes the file name in a held folder (never a folder, a link is removed as itself). 0 or the
// error.
int remove_file_in(const OpenedFolder& parent, const NativePath& name);

// Removes the empty folder name in a held folder; a link there is not removed. 0 or the error.
int remove_folder_in(const OpenedFolder& parent, const NativePath& name);

// Makes the folder name in a held folder with a mode (less the umask, as mkdir does). 0 or the
// error.
int make_folder_in(const OpenedFolder& parent, const NativePath& name, quint32 mode);

// Gives a held folder the owner (where the process may: root may, others keep it their own) and
// the mode it had.
void give_owner_and_mode(const OpenedFolder& folder, const FolderFacts& facts);

// Gives a held folder its modification time back; false when it cannot.
bool give_folder_time(const OpenedFolder& folder, qint64 mtime_ns);
