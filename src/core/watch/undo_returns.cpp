#include "watch/undo_returns.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "history/history.h"
#include "history/journal.h"

namespace {

std::array<qint64, 5> key_of(quint64 device, quint64 inode, qint64 size, qint64 mtime_ns,
                             qint64 ctime_ns) {
    return {static_cast<qint64>(device), static_cast<qint64>(inode), size, mtime_ns, ctime_ns};
}

}  // namespace

UndoReturns::UndoReturns(const History& history, QString folder)
    : history(history), folder(std::move(folder)) {}

bool UndoReturns::in_folder(const NativePath& file) {
    const NativePath parent = native_parent(file);
    if (const auto known = parents.find(parent); known != parents.end()) {
        return known->second;
    }
    const std::optional<FileIdentity> found = file_identity(parent, true);
    const bool same = found && folder_id && found->same_file_as(*folder_id);
    parents.emplace(parent, same);
    return same;
}

// Whether the folder every source of a run lies below is the watched folder or one above it: only
// then may the run have taken files from it. Read from the first line alone, so that the large
// journals of other folders are never read whole.
bool UndoReturns::may_hold_folder(const QString& path) const {
    const std::optional<JournalHeader> header = read_journal_header(path);
    if (!header || !header->move) {
        return false;  // a copy's undo removes copies: it puts nothing back
    }
    if (header->source_dir.empty()) {
        return true;
    }
    const std::optional<FileIdentity> sources = file_identity(header->source_dir, true);
    return sources &&
           std::any_of(folder_line.begin(), folder_line.end(),
                       [&](const FileIdentity& up) { return up.same_file_as(*sources); });
}

UndoReturns::Read UndoReturns::read(const QString& path) {
    Read got;
    if (!may_hold_folder(path)) {
        return got;
    }
    const std::optional<JournalContents> journal = read_journal(path, true);
    if (!journal) {
        return got;
    }
    parents.clear();
    for (const JournalEntry& entry : journal->entries) {
        if (!in_folder(entry.source)) {
            continue;
        }
        got.from_folder = true;
        if (entry.back && entry.moves()) {
            const FileIdentity& back = *entry.back;
            got.put_back.push_back(
                key_of(back.device, back.inode, back.size, back.mtime_ns, back.ctime_ns));
        }
    }
    return got;
}

bool UndoReturns::refresh() {
    folder_id = file_identity(to_native(folder), true);
    if (!folder_id) {
        return true;  // no folder: nothing is taken from it
    }
    folder_line.clear();
    QDir up(QFileInfo(folder).canonicalFilePath());
    do {
        if (const std::optional<FileIdentity> id = file_identity(to_native(up.path()), true)) {
            folder_line.push_back(*id);
        }
    } while (up.cdUp());
    bool settled = true;
    bool changed = false;
    QHash<QString, Read> now;
    for (const QString& path : history.journal_paths()) {
        const QFileInfo info(path);
        const qint64 size = info.size();
        const qint64 mtime_ms = info.lastModified().toMSecsSinceEpoch();
        const auto before = journals.constFind(path);
        const bool same =
            before != journals.cend() && before->size == size && before->mtime_ms == mtime_ms;
        Read journal = same ? *before : read(path);
        changed = changed || !same;
        journal.size = size;
        journal.mtime_ms = mtime_ms;
        if (journal.from_folder && journal_use(path) == JournalUse::undoing) {
            settled = false;
            journal.size = -1;  // read again once the undo is done
        }
        now.insert(path, std::move(journal));
    }
    if (changed || now.size() != journals.size()) {
        returned.clear();
        for (const Read& journal : std::as_const(now)) {
            returned.insert(journal.put_back.begin(), journal.put_back.end());
        }
    }
    journals = std::move(now);
    return settled;
}

bool UndoReturns::holds(const LastingId& file) const {
    return returned.count(
               key_of(file.device, file.inode, file.size, file.mtime_ns, file.changed_ns)) > 0;
}
