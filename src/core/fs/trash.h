#pragma once

// The system's trash: one file put into the trash of its own volume, and brought back from it.
// Linux: the freedesktop trash ($XDG_DATA_HOME/Trash on the home volume, $topdir/.Trash/$uid or
// $topdir/.Trash-$uid on others), reached folder by folder without following a link. Windows:
// the Recycle Bin, through the shell, which tells where the file went. A file is never copied to
// another volume nor deleted: where its volume has no trash it stays where it is.
#include <QString>

#include <memory>
#include <optional>

#include "fs/file_ops.h"
#include "platform/native_path.h"

class OpenedFolder;

// Where a trashed file lies: enough to bring it back and to tell that it is gone.
struct TrashPlace {
    NativePath file;  // the file in the trash: …/Trash/files/NAME; Windows: …\$R….ext
    NativePath note;  // the trash's note of it: …/Trash/info/NAME.trashinfo; Windows: the $I….ext
};

enum class TrashStatus {
    done,      // in the trash at place
    no_trash,  // the file's volume has no trash: it stays where it is
    changed,   // not the file expected any more (edited, replaced, gone): left alone
    failed,    // the system refused: it stays where it is, see error
};

struct TrashOutcome {
    TrashStatus status = TrashStatus::failed;
    TrashPlace place = {};
    FileIdentity trashed = {};  // the file as it lies in the trash
    QString error = {};
};

inline const QString NO_TRASH_TEXT = QStringLiteral("此位置没有回收站，已跳过");
inline const QString TRASH_CHANGED_TEXT = QStringLiteral("文件在移到回收站前被修改，已保留");

// Moves the file at path (by its name in folder where that is held open) into the trash of its
// volume, while it is still the file expected: its device and inode (volume and file ID), size
// and modification time are looked at right before it goes.
TrashOutcome move_to_trash(const NativePath& path,
                           const std::shared_ptr<const OpenedFolder>& folder,
                           const FileIdentity& expected);

enum class RestoreStatus {
    done,            // back at the original place, the trash's note of it removed
    gone,            // no longer in the trash (emptied, or restored by hand)
    changed,         // in the trash, but changed there
    original_taken,  // something stands at the original place: nothing was changed
    failed,          // the system refused: see error
};

struct RestoreOutcome {
    RestoreStatus status = RestoreStatus::failed;
    QString error = {};
    std::optional<FileIdentity> back = std::nullopt;  // the file at the original place
};

// Brings a trashed file back to original (by its name in original_folder where that is held
// open), never replacing what stands there, while the trash still holds the very file that went
// (trashed: its device and inode, size and modification time); the trash's note of it goes too.
RestoreOutcome restore_from_trash(const TrashPlace& place, const FileIdentity& trashed,
                                  const NativePath& original,
                                  const std::shared_ptr<const OpenedFolder>& original_folder);

// A trashed file's place from where the file lies (the trash's note of it lies beside it, as
// the trash names it).
TrashPlace trash_place_of(const NativePath& file);

// Whether the trash still holds the file that went (what an undo's question counts on).
bool still_in_trash(const TrashPlace& place, const FileIdentity& trashed);
