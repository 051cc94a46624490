#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>

#include "native_path.h"

// Moving and copying that never replace an existing file and never leave a half-written file
// under a real name.
enum class PlaceStatus {
    done,           // the file is at the target
    target_exists,  // something already stands at the target; nothing was changed
    failed,         // nothing was changed; see the error text
};

struct PlaceOutcome {
    PlaceStatus status;
    QString error;
    bool folder_missing = false;  // the target's folder was not there (it may be made again)
};

// Places one file at a target, trying other names while the wanted one is taken. A copy (and a
// move to another file system) is written once into the target folder under no name, or a
// hidden temporary one, and only given a name when it is complete; it is never written twice
// for a clash. Whatever is left unplaced is removed when the placer goes.
class FilePlacer {
  public:
    // mode move renames where the file system allows.
    FilePlacer(NativePath source, bool move);
    ~FilePlacer();
    FilePlacer(const FilePlacer&) = delete;
    FilePlacer& operator=(const FilePlacer&) = delete;

    PlaceOutcome place(const NativePath& target);

  private:
    struct Staged;
    PlaceOutcome move_to(const NativePath& target);
    PlaceOutcome copy_to(const NativePath& target, bool durable);
    PlaceOutcome finish_move(const NativePath& target);

    NativePath source;
    bool move;
    std::unique_ptr<Staged> staged;
};

// Single attempts, for callers without clash naming.
PlaceOutcome copy_file_no_replace(const NativePath& source, const NativePath& target);
PlaceOutcome move_file_no_replace(const NativePath& source, const NativePath& target);

// True when anything (a dangling link included) stands at the path.
bool path_taken(const NativePath& path);

// True when both paths name the same file (links followed; on Windows letter case ignored, as
// the file system does).
bool same_file(const NativePath& a, const NativePath& b);

// Size and modification time of the file at a path (links followed); false when unreadable.
bool file_status(const NativePath& path, qint64& size, qint64& mtime_ns);

// Creates the folder with every missing parent. Returns the error's text, empty on success.
QString ensure_directory(const NativePath& path);

// The start of the hidden temporary names this process gives copies in the making.
std::string temporary_prefix();

// Removes what a killed process with this prefix left of its copies in a folder.
void remove_leftovers(const NativePath& folder, const std::string& prefix);

// Removes an empty folder; false when it is not empty or cannot be removed.
bool remove_empty_directory(const NativePath& path);

// Removes a file (not a folder). Returns the error's text, empty on success.
QString remove_file(const NativePath& path);

// "{what} \"{path}\": {reason}", the path as shown to the user.
QString describe_path_error(const QString& what, const NativePath& path, const QString& reason);
