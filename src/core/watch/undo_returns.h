#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "fs/file_ops.h"
#include "watch/file_key.h"

class History;

// What undos put back into a watched folder, as the history's journals note it: each file an
// undo of a move (a run of the window or the command line, or a watch's batch) put back directly
// into the folder, as it stood there once back. Whatever undo did it, in whatever process, the
// watch leaves such a file alone until it changes. A journal is read again only once it has
// changed (an undo appends its notes to it).
class UndoReturns {
  public:
    UndoReturns(const History& history, QString folder);

    // Takes in the journals that changed since it was last asked. False while an undo is at work
    // on a run that took files from the folder: what it puts back may not all be noted yet.
    bool refresh();
    // Whether the file, as it is now, is one an undo put back into the folder and unchanged
    // since (the same file, size, modification and change time).
    bool holds(const LastingId& file) const;

  private:
    using Key = std::array<qint64, 5>;  // device, inode, size, modification and change time
    struct Read {
        qint64 size = -1;
        qint64 mtime_ms = -1;
        bool from_folder = false;   // some file of its run came from the folder
        std::vector<Key> put_back;  // the files its undos put back there
    };

    bool may_hold_folder(const QString& path) const;
    Read read(const QString& path);
    bool in_folder(const NativePath& file);

    const History& history;
    QString folder;
    std::optional<FileIdentity> folder_id;
    std::vector<FileIdentity> folder_line;  // the folder and every folder above it
    QHash<QString, Read> journals;          // by path
    std::set<Key> returned;                 // of every journal read
    // Whether a folder is the watched one, by what it is (any spelling, any case), for the
    // folders of one journal.
    std::unordered_map<NativePath, bool> parents;
};
