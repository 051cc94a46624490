#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "model/duplicates.h"
#include "model/result.h"
#include "model/similar.h"

// A file a watch knows by its name, size and modification time: how older watch lists kept
// what a watch remembered, read once and then kept by identity.
struct KnownFile {
    QString name;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    bool operator==(const KnownFile&) const = default;
};

// A file a batch moved to another file system: an undo copies it back as a new file, so it is
// known by its name, size and time while its copy (below the target folder) is gone from there.
struct MovedAcross {
    KnownFile file;
    QString placed;  // the copy's path below the target folder, '/'-separated
    bool operator==(const MovedAcross&) const = default;
};

// What a watch remembers of a folder's files, by identity (file_key.h), so that what an undo
// puts back is not sorted away again and "only new files" means the files that were there, after
// a restart too.
struct WatchMemory {
    std::vector<quint64> sorted_away;       // state keys of files moved by batches, oldest first
    std::vector<MovedAcross> moved_across;  // moved to another file system, oldest first
    // State keys of files put back by an undo or skipped as duplicates: left alone until
    // changed.
    std::vector<quint64> put_back;
    std::vector<quint64> kept;  // file keys of files left alone for good ("only new files")
    // From an older watch list, matched by name once and then kept by identity.
    std::vector<KnownFile> old_sorted_away;
    std::vector<KnownFile> old_put_back;
    QStringList old_kept_names;
    bool operator==(const WatchMemory&) const = default;
};

// The most files a watch remembers per folder, of each kind (the newest moved ones); a folder
// holding more cannot keep its present files alone.
inline constexpr int MEMORY_FILES = 200000;

// One folder sorted automatically.
struct WatchedFolder {
    QString folder;
    QString target;  // empty: sorted into the watched folder itself
    int wait_seconds = 10;
    bool paused = false;
    WatchMemory memory = {};
    QString pause_reason = {};  // why the program paused it (empty: the user did)
    // The folder itself when it was added (device and inode, or volume and file ID): another
    // folder at the same path (another disk at a mount point, a link) is noticed. 0, 0: unknown.
    quint64 folder_device = 0;
    quint64 folder_inode = 0;
    // What its batches do with a file whose bytes repeat another's.
    DuplicateChoice duplicates = DuplicateChoice::sort_as_usual;
    // What its batches do with a photo that looks like another of the batch, and how alike.
    SimilarChoice similar = SimilarChoice::off;
    Similarity similarity = Similarity::normal;
};

// What a watch pauses its folder with when another folder took its place.
inline const QString FOLDER_REPLACED_TEXT = QStringLiteral("文件夹已更换");

// What watch.json keeps across restarts.
struct WatchList {
    std::vector<WatchedFolder> folders;
    QStringList activity;  // the recent automatic sorting lines, newest first
    bool autostart = false;
    // Beside each activity line, the journal of the batch it tells of (empty for lines of no
    // batch): a line whose batch was undone says so. Kept only while a line has one.
    QStringList activity_runs = {};
};

inline constexpr int ACTIVITY_LINES = 200;  // kept at the most
inline constexpr int MIN_WAIT_SECONDS = 1;
inline constexpr int MAX_WAIT_SECONDS = 3600;
inline constexpr int DEFAULT_WAIT_SECONDS = 30;  // offered for a new watch

// watch.json in the application's config folder, or the file set in its place.
QString watch_file_path();
// Puts another file in place of the config folder's (tests); empty gives the config folder's.
void set_watch_file_path(const QString& path);

// The list from a file. A missing file gives an empty list. Each good read leaves a copy beside
// the file (watch_backup_path); a damaged or unreadable file gives that copy's list, with
// restored set, or else an empty list, with a line on standard output: it never stops the start.
WatchList read_watch_file(const QString& path, bool* restored = nullptr);
QString watch_backup_path(const QString& path);

// Replaces the file atomically (the oldest activity lines beyond the limit are dropped).
Result<void> write_watch_file(const QString& path, const WatchList& list);
