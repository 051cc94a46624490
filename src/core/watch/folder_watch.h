#pragma once

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

#include "fs/file_ops.h"
#include "model/classification_result.h"
#include "model/duplicates.h"
#include "model/file_item.h"
#include "watch/file_key.h"
#include "watch/undo_returns.h"
#include "watch/watch_file.h"

class SortSession;

// One watched folder, looked at when asked. Files directly in it (never in its subfolders) are
// sorted once they are complete: the same size and modification time for the wait time, no
// other process writing them, and neither a download or editor at work by their name nor hidden.
// The files that became complete by one look are sorted together as one run of the engine's
// history, moved with its no-replace placement. What an undo put back (of a batch, or of a run of
// the window or the command line) is left alone until it changes. Synchronous and free of threads,
// like the engine; the caller decides when to look (on a change notice, a due time, a periodic
// look).
class FolderWatch {
  public:
    // Milliseconds on a clock that never goes back; tests give their own.
    using Clock = std::function<qint64()>;
    // The clock a watch uses unless given one.
    static qint64 steady_ms();

    struct Settings {
        QString folder;
        QString target;  // empty: the watched folder itself
        int wait_seconds = 10;
        // The folder's device and inode (volume and file ID) when it was added; 0, 0: unknown.
        quint64 folder_device = 0;
        quint64 folder_inode = 0;
        DuplicateChoice duplicates = DuplicateChoice::sort_as_usual;
        SimilarChoice similar = SimilarChoice::off;  // among the photos of one batch
        Similarity similarity = Similarity::normal;
    };

    // What one look found.
    struct Look {
        bool available = true;  // false: the folder (or the target) is not there; nothing done
        bool replaced = false;  // another folder stands at the watched path; nothing done
        std::optional<ClassificationResult> batch;  // the run made by this look, if any
        QList<FileItem> taken;                      // the records the run was given
        qint64 next_due = -1;  // when a file still waiting will have waited long enough; -1 none
        // Paths of the batch's files that arrived where a batch had moved a file shortly before
        // (a writer that closes between pieces): they waited longer.
        QSet<QString> rewritten;
    };

    // A file that appears where a batch moved one within this time waits REWRITE_WAIT_FACTOR
    // times the wait (at least REWRITE_MIN_WAIT_MS) unchanged before it is taken; so does a file
    // whose writers cannot be known when it would be moved to another file system.
    static constexpr qint64 REWRITE_WINDOW_MS = 60 * 60 * 1000;
    static constexpr qint64 REWRITE_WAIT_FACTOR = 10;
    static constexpr qint64 REWRITE_MIN_WAIT_MS = 5 * 60 * 1000;

    // The session is the watch's own (a look scans and sorts with it, as watch runs); its rules
    // at the moment of each look decide the categories.
    FolderWatch(SortSession& session, Settings settings, Clock clock = {});

    const Settings& settings() const { return config; }

    // A stop ends the look's scan or batch after the file at hand.
    Look look(std::stop_token stop = {});

    // The files a batch would take now or later, for the question whether to sort what the
    // folder already holds.
    int sortable_now(std::stop_token stop = {});
    // Leaves the files present now alone for good, by identity ("only new files"): a new file
    // under one of their names is sorted. False, and nothing kept, when the folder holds more
    // than MEMORY_FILES of them.
    bool leave_present_alone(std::stop_token stop = {});

    // What the watch remembers of the files it moved (the newest MEMORY_FILES), of those an undo
    // put back and of those left alone for good; the caller keeps it across restarts.
    WatchMemory memory() const;
    void set_memory(const WatchMemory& memory);
    // Counts the changes of memory(), so that the caller keeps it only when it changed.
    quint64 memory_changes() const { return changes; }

  private:
    struct Seen {
        qint64 size;
        qint64 mtime_ns;
        qint64 since;  // when this size and time were first seen
        // Whether a writer holds it could not be told: the file as it was then, to be the same a
        // full wait later.
        std::optional<FileIdentity> unknown_since;
        bool rewritten = false;  // appeared where a batch had just moved a file
        // Its writers cannot be known and it would go to another file system: it must stay the
        // same for the long wait.
        bool long_wait = false;
    };
    using Stamp = std::pair<qint64, qint64>;  // size, modification time
    enum class Known { no, kept, put_back };

    bool folders_there() const;
    bool is_complete(const NativePath& path, Seen& state);
    bool crosses_file_systems(const FileIdentity& file) const;
    Known known(const FileItem& item, const std::optional<LastingId>& id);
    bool leave_undone_alone(QList<FileItem>& complete, const QHash<QString, LastingId>& ids,
                            Look& result);
    bool came_back(const FileItem& item, const LastingId& id);
    bool copy_gone(const MovedAcross& moved) const;
    void resolve_old_names(const QList<FileItem>& files);
    void keep_present(const QSet<quint64>& files, const QSet<quint64>& states);
    QString target_folder() const;
    void remember_sorted(const QList<FileItem>& taken, const QHash<QString, LastingId>& ids,
                         const ClassificationResult& result);
    void remember_moved(const FileItem& item, const LastingId& id, const DetailEntry& detail);
    void trim_memory();  // the newest MEMORY_FILES moved files are remembered
    bool remembers_any() const;
    qint64 wait_for(const Seen& state) const;

    SortSession& session;
    Settings config;
    Clock clock;
    UndoReturns returns;        // what undos of any run put back into the folder
    QHash<QString, Seen> seen;  // files waiting to be complete, by name

    // By identity (file_key.h).
    QSet<quint64> kept;           // file keys left alone for good
    QSet<quint64> put_back;       // state keys put back by an undo: left alone until changed
    QSet<quint64> sorted_away;    // state keys moved by a batch: back unchanged is an undo
    QList<quint64> sorted_order;  // sorted_away, oldest first
    QMultiHash<QString, MovedAcross> moved_across;  // moved to another file system, by name
    QList<MovedAcross> moved_order;                 // moved_across, oldest first
    // From an older watch list, by name.
    QHash<QString, Stamp> old_sorted_away;
    QHash<QString, Stamp> old_put_back;
    QSet<QString> old_kept_names;

    // A main file a batch placed (a photo, an invoice's .pdf), for its sidecars that come later.
    struct PlacedMain {
        FileItem scanned;
        QString folder;  // below the target
        QString name;    // the name it took there
    };
    void note_placed_main(const FileItem& item, const DetailEntry& detail);
    void follow_placed_mains(QList<FileItem>& batch) const;
    static constexpr qsizetype PLACED_MAINS = 4096;  // the newest of this session

    QList<PlacedMain> placed_mains;   // oldest first; a file sorted again is in it again
    QHash<QString, qint64> moved_at;  // when a batch moved a file of the name (this session)
    QHash<QString, int> failures;     // batches in a row a file of the name failed in
    quint64 changes = 0;
};
