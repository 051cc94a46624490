#include "watch/folder_watch.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <utility>

#include "history/history.h"
#include "sort/companions.h"
#include "sort/sort_session.h"
#include "sort/sorter.h"
#include "sort/write_check.h"

namespace {

// A file that could not be placed is tried again after 1, 2, 4 … minutes, at most an hour.
constexpr qint64 RETRY_AFTER_FAILURE_MS = 60 * 1000;
constexpr qint64 LONGEST_RETRY_MS = 60 * 60 * 1000;

NativePath native_of(const FileItem& item) {
    return item.native_path().empty() ? to_native(item.path) : item.native_path();
}

}  // namespace

qint64 FolderWatch::steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

FolderWatch::FolderWatch(SortSession& session, Settings settings, Clock clock)
    : session(session),
      config(std::move(settings)),
      clock(clock ? std::move(clock) : Clock(&FolderWatch::steady_ms)),
      returns(session.run_history(), config.folder) {}

QString FolderWatch::target_folder() const {
    return config.target.isEmpty() ? config.folder : config.target;
}

// Nothing is written where a folder is missing: a mount point whose disk is gone stays empty.
bool FolderWatch::folders_there() const {
    return QFileInfo(config.folder).isDir() && QFileInfo(target_folder()).isDir();
}

// Whether a file stays out of batches whatever its age, by its name or attributes, left alone
// for good, or put back by an undo and not changed since.
FolderWatch::Known FolderWatch::known(const FileItem& item, const std::optional<LastingId>& id) {
    if (item.left_alone != LeftAlone::no) {
        return Known::kept;
    }
    if (!id) {
        return Known::no;
    }
    if (kept.contains(file_key(*id))) {
        return Known::kept;
    }
    if (put_back.contains(state_key(*id))) {
        return Known::put_back;
    }
    if (came_back(item, *id)) {  // an undo put it back: sorting it again would undo the undo
        put_back.insert(state_key(*id));
        moved_at.remove(item.name);  // not a writer's next piece when it changes
        ++changes;
        return Known::put_back;
    }
    return Known::no;
}

// Whether a file is one a batch moved, back unchanged: the same file, or (moved to another file
// system, which an undo copies back) the same name, size and time while the batch's copy is gone.
bool FolderWatch::came_back(const FileItem& item, const LastingId& id) {
    const quint64 state = state_key(id);
    if (sorted_away.remove(state)) {
        sorted_order.removeOne(state);
        return true;
    }
    const KnownFile file{item.name, item.size, item.mtime_ns};
    for (auto it = moved_across.find(item.name); it != moved_across.end() && it.key() == item.name;
         ++it) {
        if (it->file == file && copy_gone(*it)) {
            moved_order.removeOne(*it);
            moved_across.erase(it);
            return true;
        }
    }
    const auto old = old_sorted_away.constFind(item.name);
    if (old != old_sorted_away.cend() && *old == Stamp{item.size, item.mtime_ns}) {
        old_sorted_away.erase(old);
        return true;
    }
    return false;
}

bool FolderWatch::copy_gone(const MovedAcross& moved) const {
    const std::optional<LastingId> copy =
        lasting_id(to_native(QDir(target_folder()).filePath(moved.placed)));
    return !copy || copy->size != moved.file.size || copy->mtime_ns != moved.file.mtime_ns;
}

// An older watch list kept its files by name: the files present under those names are kept by
// identity from now on.
void FolderWatch::resolve_old_names(const QList<FileItem>& files) {
    if (old_kept_names.isEmpty() && old_put_back.isEmpty()) {
        return;
    }
    for (const FileItem& item : files) {
        const std::optional<LastingId> id = lasting_id(native_of(item));
        if (!id) {
            continue;
        }
        if (old_kept_names.contains(item.name)) {
            kept.insert(file_key(*id));
        }
        const auto back = old_put_back.constFind(item.name);
        if (back != old_put_back.cend() && *back == Stamp{item.size, item.mtime_ns}) {
            put_back.insert(state_key(*id));
        }
    }
    old_kept_names.clear();
    old_put_back.clear();
    ++changes;
}

// What is remembered of the files in the folder is pruned to the files still there.
void FolderWatch::keep_present(const QSet<quint64>& files, const QSet<quint64>& states) {
    const auto before = kept.size() + put_back.size();
    kept.intersect(files);
    put_back.intersect(states);
    if (kept.size() + put_back.size() != before) {
        ++changes;
    }
}

bool FolderWatch::remembers_any() const {
    return !kept.isEmpty() || !put_back.isEmpty() || !sorted_away.isEmpty() ||
           !moved_across.isEmpty() || !old_sorted_away.isEmpty();
}

// Whether a file that kept its size and time for the wait is done. Where the system cannot
// tell whether another process writes it, unknown is never taken for free: the file waits one
// more full wait and is done only if its size, modification and change time held over it.
bool FolderWatch::is_complete(const NativePath& path, Seen& state) {
    switch (write_state(path)) {
        case WriteState::free:
            return true;
        case WriteState::held:
            state.unknown_since.reset();
            return false;
        case WriteState::unknown:
            break;
    }
    const std::optional<FileIdentity> now = file_identity(path);
    // A move to another file system copies and then removes: a writer nobody can see would
    // write on into the removed file. Such a file waits as long as a writer closing between
    // pieces does.
    if (now && !state.long_wait && crosses_file_systems(*now)) {
        state.long_wait = true;
        state.unknown_since = now;
        return false;
    }
    if (now && state.unknown_since && *now == *state.unknown_since) {
        return true;
    }
    state.unknown_since = now;
    return false;
}

bool FolderWatch::crosses_file_systems(const FileIdentity& file) const {
    const std::optional<FileIdentity> target = file_identity(to_native(target_folder()), true);
    return target && target->device != file.device;
}

FolderWatch::Look FolderWatch::look(std::stop_token stop) {
    Look result;
    if (!folders_there()) {
        result.available = false;
        seen.clear();
        return result;
    }
    if (config.folder_device != 0 || config.folder_inode != 0) {
        const std::optional<FileIdentity> now = file_identity(to_native(config.folder), true);
        if (now && (now->device != config.folder_device || now->inode != config.folder_inode)) {
            // Another disk at the mount point, a link pointed elsewhere: its files were never
            // asked about.
            result.replaced = true;
            seen.clear();
            return result;
        }
    }
    const qint64 now = clock();
    QHash<QString, Seen> waiting;
    QList<FileItem> complete;
    QHash<QString, LastingId> ids;  // of the files taken, as they were before the batch
    QSet<quint64> present_files;
    QSet<quint64> present_states;
    const Scanned scanned = session.list(config.folder, false, stop);
    const QList<FileItem>& files = scanned.files;
    const bool listed = scanned.report.error.isEmpty();
    if (listed) {  // an unreadable folder says nothing of which files are there
        resolve_old_names(files);
    }
    const bool identify = remembers_any();
    for (const FileItem& item : files) {
        std::optional<LastingId> id;
        if (identify) {
            id = lasting_id(native_of(item));
            if (id) {
                present_files.insert(file_key(*id));
                present_states.insert(state_key(*id));
            }
        }
        if (known(item, id) != Known::no) {
            continue;
        }
        // A writer that closes the file between pieces (a resumed download, a log) writes on
        // where the last piece was taken from: the rest waits until it is surely done.
        const auto moved = moved_at.constFind(item.name);
        const bool rewritten = moved != moved_at.cend() && !seen.contains(item.name) &&
                               now - *moved < REWRITE_WINDOW_MS;
        Seen state = seen.value(item.name, Seen{item.size, item.mtime_ns, now, {}, rewritten});
        if (state.size != item.size || state.mtime_ns != item.mtime_ns) {
            state = Seen{item.size, item.mtime_ns, now, {}, state.rewritten, state.long_wait};
            if (state.long_wait) {  // as it is now, to be the same when the long wait is over
                state.unknown_since = file_identity(native_of(item));
            }
        }
        if (now - state.since >= wait_for(state)) {
            if (is_complete(native_of(item), state)) {
                if (state.rewritten) {
                    result.rewritten.insert(item.path);
                }
                if (!id) {
                    id = lasting_id(native_of(item));
                }
                if (id) {
                    ids.insert(item.path, *id);
                }
                complete.append(item);
                continue;
            }
            state.since = now;  // still being written, or not known: it waits again
        }
        waiting.insert(item.name, state);
    }
    if (identify && listed) {
        keep_present(present_files, present_states);
    }
    if (!complete.isEmpty() && !leave_undone_alone(complete, ids, result)) {
        for (const FileItem& item : std::as_const(complete)) {
            waiting.insert(item.name, Seen{item.size, item.mtime_ns, now, {}});
        }
        complete.clear();
    }
    seen = std::move(waiting);
    if (!complete.isEmpty() && folders_there()) {
        // Types, dates and condition rules are looked at only for the files this batch takes.
        (void)session.place(complete, config.folder, ScanOptions{}, scanned.report.started_ns,
                            stop);
        follow_placed_mains(complete);
        if (config.duplicates != DuplicateChoice::sort_as_usual) {
            (void)session.find_duplicates(complete, SortTarget{target_folder()}, stop);
        }
        if (config.similar != SimilarChoice::off) {
            (void)session.find_similar(complete, config.similarity, stop);
        }
        RunOptions options{SortMode::move, config.duplicates, config.similar};
        options.scanned_folder = config.folder;  // the files are reached from it, never via a link
        result.batch = session.run(complete, SortTarget{target_folder()}, options, stop);
        // A batch that stopped by itself (its target went away, its journal failed): the folder
        // is unavailable until it is back.
        const std::optional<Failure>& ended = result.batch->failure;
        result.available = !ended || ended->code == FailureCode::not_recorded;
        remember_sorted(complete, ids, *result.batch);
        result.taken = std::move(complete);
    }
    for (const Seen& state : std::as_const(seen)) {
        const qint64 due = state.since + wait_for(state);
        result.next_due = result.next_due < 0 ? due : std::min(result.next_due, due);
    }
    return result;
}

// The files an undo put back, as the history notes them, are left alone until they change.
// False while an undo that may put files back here is at work: none is taken until it is done.
bool FolderWatch::leave_undone_alone(QList<FileItem>& complete,
                                     const QHash<QString, LastingId>& ids, Look& result) {
    if (!returns.refresh()) {
        return false;
    }
    complete.removeIf([&](const FileItem& item) {
        const auto id = ids.constFind(item.path);
        if (id == ids.cend() || !returns.holds(*id)) {
            return false;
        }
        put_back.insert(state_key(*id));
        moved_at.remove(item.name);
        result.rewritten.remove(item.path);
        ++changes;
        return true;
    });
    return true;
}

qint64 FolderWatch::wait_for(const Seen& state) const {
    const qint64 wait = qint64{config.wait_seconds} * 1000;
    return state.rewritten || state.long_wait
               ? std::max(wait * REWRITE_WAIT_FACTOR, REWRITE_MIN_WAIT_MS)
               : wait;
}

// Files moved are known again if an undo brings them back; files that could not be moved are
// tried again a minute later, not at every look.
void FolderWatch::remember_sorted(const QList<FileItem>& taken,
                                  const QHash<QString, LastingId>& ids,
                                  const ClassificationResult& result) {
    QHash<QString, const FileItem*> by_path;
    for (const FileItem& item : taken) {
        by_path.insert(item.path, &item);
    }
    // The companions of photos that repeat another file, or look like another photo.
    QSet<QString> with_duplicate;
    for (const CompanionGroup& group : companion_groups(taken)) {
        if (!taken[group.main].duplicate_of().isEmpty() ||
            !taken[group.main].similar_to().isEmpty()) {
            for (const int other : group.others) {
                with_duplicate.insert(taken[other].path);
            }
        }
    }
    const qint64 wait = qint64{config.wait_seconds} * 1000;
    for (const DetailEntry& detail : result.details) {
        const FileItem* item = by_path.value(detail.path);
        if (item == nullptr) {
            continue;
        }
        if (outcome_of(detail) == Outcome::success) {
            failures.remove(item->name);
            moved_at.insert(item->name, clock());
            // A duplicate put into the trash went nowhere a sidecar could follow it to.
            if (!detail.trashed) {
                note_placed_main(*item, detail);
            }
            if (const auto id = ids.constFind(item->path); id != ids.cend() && !detail.trashed) {
                remember_moved(*item, *id, detail);
            }
        } else if (outcome_of(detail) == Outcome::skipped &&
                   (!item->duplicate_of().isEmpty() || !item->similar_to().isEmpty() ||
                    with_duplicate.contains(item->path) || detail.message == TWIN_THERE_TEXT)) {
            // A duplicate or similar photo left where it is (with its sidecars), or a file whose
            // twin stands at its destination: the same file is not looked at again until changed.
            if (const auto id = ids.constFind(item->path); id != ids.cend()) {
                put_back.insert(state_key(*id));
                ++changes;
            }
        } else if (outcome_of(detail) == Outcome::fail) {
            const int failed = failures.value(item->name, 0);
            failures.insert(item->name, failed + 1);
            const qint64 pause =
                std::min(LONGEST_RETRY_MS, RETRY_AFTER_FAILURE_MS << std::min(failed, 6));
            seen.insert(item->name, Seen{item->size, item->mtime_ns, clock() + pause - wait, {}});
        }
    }
    trim_memory();
}

void FolderWatch::note_placed_main(const FileItem& item, const DetailEntry& detail) {
    if (!leads_group(item.extension) || !item.native_path().empty()) {
        return;
    }
    placed_mains.append({item,
                         detail.placed_folder.isEmpty() ? item.target_folder : detail.placed_folder,
                         detail.placed_name.isEmpty() ? item.name : detail.placed_name});
    if (placed_mains.size() > PLACED_MAINS) {
        placed_mains.removeFirst();
    }
}

// A sidecar that comes after its photo was sorted goes where the photo went, under the photo's
// new stem, while the photo is still there.
void FolderWatch::follow_placed_mains(QList<FileItem>& batch) const {
    if (placed_mains.isEmpty()) {
        return;
    }
    // Newest first: a file sorted again (after an undo) is where it went last.
    QList<FileItem> placed;
    std::vector<const PlacedMain*> mains;
    QSet<QString> paths;
    for (auto it = placed_mains.crbegin(); it != placed_mains.crend(); ++it) {
        if (!paths.contains(it->scanned.path)) {
            paths.insert(it->scanned.path);
            placed.append(it->scanned);
            mains.push_back(&*it);
        }
    }
    for (const auto& [record, main_index] : late_companions(batch, placed)) {
        const PlacedMain& main = *mains[static_cast<size_t>(main_index)];
        if (!QFileInfo::exists(
                QDir(target_folder()).filePath(main.folder + QLatin1Char('/') + main.name))) {
            continue;  // moved on, or put back by an undo
        }
        FileItem& item = batch[record];
        item.category = main.scanned.category;
        item.target_folder = main.folder;
        item.set_given_name(companion_name(item.name, main.scanned.name, main.name));
    }
}

// A rename keeps the file's identity; a move to another file system makes a copy, which an undo
// copies back as yet another file.
void FolderWatch::remember_moved(const FileItem& item, const LastingId& id,
                                 const DetailEntry& detail) {
    const QString placed = item.target_folder + QLatin1Char('/') +
                           (detail.placed_name.isEmpty() ? item.name : detail.placed_name);
    const std::optional<LastingId> now =
        lasting_id(to_native(QDir(target_folder()).filePath(placed)));
    if (now && now->device == id.device && now->inode == id.inode) {
        const quint64 state = state_key(id);
        if (!sorted_away.contains(state)) {
            sorted_away.insert(state);
            sorted_order.append(state);
        }
    } else {
        const MovedAcross moved{{item.name, item.size, item.mtime_ns}, placed};
        moved_across.insert(item.name, moved);
        moved_order.append(moved);
    }
    ++changes;
}

WatchMemory FolderWatch::memory() const {
    WatchMemory memory;
    memory.sorted_away.assign(sorted_order.begin(), sorted_order.end());
    memory.moved_across.assign(moved_order.begin(), moved_order.end());
    memory.put_back.assign(put_back.begin(), put_back.end());
    std::sort(memory.put_back.begin(), memory.put_back.end());
    memory.kept.assign(kept.begin(), kept.end());
    std::sort(memory.kept.begin(), memory.kept.end());
    for (const auto& [name, stamp] : old_sorted_away.asKeyValueRange()) {
        memory.old_sorted_away.push_back({name, stamp.first, stamp.second});
    }
    for (const auto& [name, stamp] : old_put_back.asKeyValueRange()) {
        memory.old_put_back.push_back({name, stamp.first, stamp.second});
    }
    const auto by_name = [](const KnownFile& a, const KnownFile& b) { return a.name < b.name; };
    std::sort(memory.old_sorted_away.begin(), memory.old_sorted_away.end(), by_name);
    std::sort(memory.old_put_back.begin(), memory.old_put_back.end(), by_name);
    memory.old_kept_names = QStringList(old_kept_names.begin(), old_kept_names.end());
    memory.old_kept_names.sort();
    return memory;
}

void FolderWatch::set_memory(const WatchMemory& memory) {
    sorted_away.clear();
    sorted_order.clear();
    for (const quint64 state : memory.sorted_away) {
        if (!sorted_away.contains(state)) {
            sorted_away.insert(state);
            sorted_order.append(state);
        }
    }
    moved_across.clear();
    moved_order = QList<MovedAcross>(memory.moved_across.begin(), memory.moved_across.end());
    for (const MovedAcross& moved : moved_order) {
        moved_across.insert(moved.file.name, moved);
    }
    put_back = QSet<quint64>(memory.put_back.begin(), memory.put_back.end());
    kept = QSet<quint64>(memory.kept.begin(), memory.kept.end());
    old_sorted_away.clear();
    for (const KnownFile& file : memory.old_sorted_away) {
        old_sorted_away.insert(file.name, Stamp{file.size, file.mtime_ns});
    }
    old_put_back.clear();
    for (const KnownFile& file : memory.old_put_back) {
        old_put_back.insert(file.name, Stamp{file.size, file.mtime_ns});
    }
    old_kept_names = QSet<QString>(memory.old_kept_names.begin(), memory.old_kept_names.end());
    trim_memory();
}

void FolderWatch::trim_memory() {
    while (sorted_order.size() > MEMORY_FILES) {
        sorted_away.remove(sorted_order.takeFirst());
    }
    while (moved_order.size() > MEMORY_FILES) {
        const MovedAcross oldest = moved_order.takeFirst();
        moved_across.remove(oldest.file.name, oldest);
    }
}

int FolderWatch::sortable_now(std::stop_token stop) {
    if (!folders_there()) {
        return 0;
    }
    const Scanned scanned = session.list(config.folder, false, stop);
    if (scanned.stopped) {
        return 0;  // nobody waits for the count any more
    }
    const QList<FileItem>& files = scanned.files;
    if (scanned.report.error.isEmpty()) {
        resolve_old_names(files);
    }
    const bool undone = returns.refresh();
    return static_cast<int>(std::count_if(files.begin(), files.end(), [&](const FileItem& item) {
        const std::optional<LastingId> id = lasting_id(native_of(item));
        return known(item, id) == Known::no && !(undone && id && returns.holds(*id));
    }));
}

bool FolderWatch::leave_present_alone(std::stop_token stop) {
    const Scanned scanned = session.list(config.folder, false, stop);
    if (scanned.stopped) {
        return false;  // a part of the files would be left alone, the rest not
    }
    QSet<quint64> present;
    for (const FileItem& item : scanned.files) {
        if (item.left_alone != LeftAlone::no) {
            continue;  // a download finishing later is a new file
        }
        if (const std::optional<LastingId> id = lasting_id(native_of(item))) {
            present.insert(file_key(*id));
        }
        if (present.size() > MEMORY_FILES) {
            return false;
        }
    }
    kept.unite(present);
    seen.clear();
    ++changes;
    return true;
}
