#include "history/undo.h"

#include <QDir>

#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fs/file_ops.h"
#include "fs/opened_folders.h"
#include "fs/trash.h"
#include "history/journal.h"
#include "sort/clash_names.h"

namespace {

constexpr UndoLeft GONE = UndoLeft::gone;
constexpr UndoLeft CHANGED = UndoLeft::changed;
constexpr UndoLeft SOURCE_GONE = UndoLeft::source_gone;
constexpr UndoLeft SOURCE_CHANGED = UndoLeft::source_changed;
constexpr UndoLeft SOURCE_LINKED = UndoLeft::source_linked;
constexpr UndoLeft ORIGINAL_TAKEN = UndoLeft::original_taken;
constexpr UndoLeft DAMAGED = UndoLeft::damaged;
constexpr UndoLeft FOLDER_LINKED = UndoLeft::folder_linked;

bool lies_below(const NativePath& path, const NativePath& folder) {
    return native_lies_below(path, folder);
}

// What became of one entry. No outcome: nothing to report. Only a file put back (or a copy
// removed) is done with; any other stays for a later undo, with why it stayed.
struct Step {
    std::optional<Outcome> outcome;
    UndoLeft left = UndoLeft::none;
    QString error;
    bool resolved = true;  // done with for good: marked in the journal
    qint64 size = 0;
    std::optional<FileIdentity> back = {};          // a file moved back, as it stands now
    NativePath moved_from = {};                     // where the file moved back stood
    std::optional<FileIdentity> placed_again = {};  // put where the run placed it once more

    static Step nothing() { return {}; }
    // Left where the run put it with the rest of its group: text names the file that holds it.
    static Step held(const QString& text) {
        return {Outcome::skipped, UndoLeft::companion, text, false};
    }
    bool blocks() const { return outcome && *outcome != Outcome::success; }
    static Step success(qint64 size) { return {Outcome::success, UndoLeft::none, {}, true, size}; }
    static Step skipped(UndoLeft why) { return {Outcome::skipped, why, {}, false}; }
    static Step failed(const QString& error) {
        return {Outcome::fail, UndoLeft::failed, error, false};
    }
    QString reason() const { return undo_left_text(left, error); }
};

class RunUndo {
  public:
    RunUndo(const JournalContents& journal, const ReturnedFiles& returned, OpenedFolders& originals,
            Foreseen* foreseen = nullptr)
        : journal(journal),
          look(foreseen != nullptr),
          returned(returned),
          foreseen(foreseen),
          originals(originals) {
        for (const JournalEntry& entry : journal.entries) {
            ++names_of[{entry.source_identity.device, entry.source_identity.inode}];
        }
    }

    Step undo(const JournalEntry& entry) {
        if (entry.outcome == EntryOutcome::not_placed ||
            (entry.outcome == EntryOutcome::unknown && journal.ended)) {
            return {
                std::nullopt, UndoLeft::none, {}, false};  // never placed: nothing to mark either
        }
        // A file in the trash has no target in the run's folders: its place is the trash's.
        const bool trashed = entry.operation == FileOperation::trashed;
        if (!lies_below(entry.source, journal.header.source_dir) ||
            (!trashed && !lies_below(entry.target(), journal.header.target_dir))) {
            return Step::skipped(DAMAGED);
        }
        if (entry.outcome != EntryOutcome::placed) {
            return undo_unfinished(entry);
        }
        switch (entry.operation) {
            case FileOperation::moved:
                return undo_move(entry);
            case FileOperation::renamed:
                return undo_rename(entry);
            case FileOperation::copied:
                return undo_copy(entry);
            case FileOperation::trashed:
                return undo_trashed(entry);
        }
        return Step::skipped(DAMAGED);
    }

  private:
    // A file renamed in its own folder goes back under its old name there: a journal naming
    // two folders for it is no rename's.
    Step undo_rename(const JournalEntry& entry) {
        if (path_key(native_parent(entry.source)) != path_key(native_parent(entry.target()))) {
            return Step::skipped(DAMAGED);
        }
        return undo_move(entry);
    }

    // A duplicate comes back from the system's trash to its own place, never replacing what
    // stands there, while the trash still holds the very file that went (a rename keeps its
    // device and inode, size and time, which the run checked were as scanned); one emptied from
    // the trash is said to be.
    Step undo_trashed(const JournalEntry& entry) {
        const FileIdentity& trashed = entry.source_identity;
        if (const std::optional<FileIdentity> back = identity_at(entry.source);
            back && back->same_contents_as(trashed)) {
            Step done = Step::nothing();  // an undo killed before its mark brought it back
            done.back = back;
            return done;
        }
        const TrashPlace place = trash_place_of(entry.trash_place);
        if (entry.trash_place.empty() || !still_in_trash(place, trashed)) {
            return Step::skipped(UndoLeft::trash_emptied);
        }
        const NativePath parent = native_parent(entry.source);
        const FolderAt folder = look ? originals.open(parent) : originals.make(parent);
        if (folder.reach == FolderReach::link) {
            return Step::skipped(FOLDER_LINKED);
        }
        if (look) {
            if (kind_at(entry.source) != PathKind::missing) {
                return Step::skipped(ORIGINAL_TAKEN);
            }
            foresee_back(entry.source, trashed);
            return Step::success(trashed.size);
        }
        if (!folder.folder) {
            return Step::failed(describe_path_error(QStringLiteral("无法创建文件夹"), parent,
                                                    folder_error_text(folder.error)));
        }
        const RestoreOutcome restored =
            restore_from_trash(place, trashed, entry.source, folder.folder);
        switch (restored.status) {
            case RestoreStatus::done: {
                Step done = Step::success(trashed.size);
                done.back = restored.back;
                return done;
            }
            case RestoreStatus::gone:
                return Step::skipped(UndoLeft::trash_emptied);
            case RestoreStatus::changed:
                return Step::skipped(CHANGED);
            case RestoreStatus::original_taken:
                return Step::skipped(ORIGINAL_TAKEN);
            case RestoreStatus::failed:
                break;
        }
        return Step::failed(restored.error);
    }

    Step undo_move(const JournalEntry& entry) {
        const FileIdentity placed = entry.placed_copy.value_or(entry.source_identity);
        const std::optional<FileIdentity> now = identity_at(entry.target());
        if (!now) {
            return already_back(entry, placed);
        }
        if (changed_since_placed(*now, entry)) {
            return Step::skipped(CHANGED);
        }
        return move_back(entry, placed.size);
    }

    // An undo killed before its mark (or its note of the file put back) may have put it back
    // already: the same file, or (moved across file systems) its copy, of the same size and
    // time on the original's file system, or the file an undo of a later run put back for it. As it
    // stands there unchanged it is noted now: an undo of an earlier run that placed it there then
    // knows it for the program's own, moved on and back.
    Step already_back(const JournalEntry& entry, const FileIdentity& placed) {
        const std::optional<FileIdentity> back = identity_at(entry.source);
        if (!back) {
            return Step::skipped(GONE);
        }
        const bool unchanged = back->size == placed.size && back->mtime_ns == placed.mtime_ns;
        // What a later run's undo put back in its place (a copy, from another file system).
        const auto returned_here = returned.find(path_key(entry.target()));
        const bool run_file =
            back->same_file_as(placed) || (unchanged && back->device != placed.device) ||
            (returned_here != returned.end() && back->same_file_as(returned_here->second));
        if (!run_file) {
            return Step::skipped(GONE);
        }
        Step done = Step::nothing();
        if (unchanged) {
            done.back = back;
            foresee_back(entry.source, *back);
        }
        if (look && foreseen->brought.count(path_key(entry.source))) {
            done.outcome = Outcome::success;  // a later run's undo brings it back
        }
        return done;
    }

    // The file is compared with what was read back once it had its name: the same file, size,
    // modification and change time (which no user tool sets back, so a file edited and given its
    // old time back shows). Journals of earlier versions noted nothing for a rename: there its
    // size and time were recorded as scanned, so a file changed between the scan and the run
    // shows a time from before its group was placed, and one changed since a later one.
    bool changed_since_placed(const FileIdentity& now, const JournalEntry& entry) const {
        if (brought_back(entry.target(), now)) {
            return false;
        }
        if (entry.placed_copy) {
            // A file the run moved under several names (hard links) had its change time moved
            // by the run's own renames of its other names: for it, size and time decide.
            return shared_with_other_entries(entry) ? !now.same_contents_as(*entry.placed_copy)
                                                    : now != *entry.placed_copy;
        }
        const FileIdentity& placed = entry.source_identity;
        if (!now.same_file_as(placed)) {
            return true;
        }
        const bool as_scanned = now.size == placed.size && now.mtime_ns == placed.mtime_ns;
        return !as_scanned && now.mtime_ns > entry.group_time_ns;
    }

    Step undo_copy(const JournalEntry& entry) {
        const std::optional<FileIdentity> now = identity_at(entry.target());
        if (!now) {
            return Step::skipped(GONE);
        }
        // A source made a link to the copy changed the copy's change time too: that is said.
        if (same_file_at(entry.source, entry.target())) {
            return Step::skipped(SOURCE_LINKED);
        }
        if (!entry.placed_copy ||
            (*now != *entry.placed_copy &&
             !(now->same_contents_as(*entry.placed_copy) && brought_back(entry.target(), *now)))) {
            return Step::skipped(CHANGED);
        }
        return delete_copy(entry, now->size);
    }

    // A run killed at this entry: act only where a target provably holds the run's file.
    Step undo_unfinished(const JournalEntry& entry) {
        const std::optional<std::pair<NativePath, FileIdentity>> found = run_file(entry);
        if (!found) {
            return Step::nothing();
        }
        const auto& [target, now] = *found;
        const bool run_copy = entry.staged_copy && now.same_contents_as(*entry.staged_copy);
        if (!entry.moves()) {
            return delete_copy(entry, target, now.size);
        }
        if (!run_copy) {
            return move_back(entry, target, now.size);  // renamed
        }
        // Moved to another file system: killed before or after the source was removed.
        const std::optional<FileIdentity> source = identity_at(entry.source);
        if (!source) {
            return move_back(entry, target, now.size);
        }
        if (!source->same_file_as(entry.source_identity)) {
            return Step::skipped(ORIGINAL_TAKEN);
        }
        return remove_run_file(target, now.size);
    }

    // Where the run's file of an unfinished entry stands: at its last target, or (a power cut
    // may have taken the note of a taken name) under a name that follows the one first tried.
    std::optional<std::pair<NativePath, FileIdentity>> run_file(const JournalEntry& entry) const {
        const auto is_run_file = [&](const FileIdentity& identity) {
            return (entry.moves() && identity.same_file_as(entry.source_identity)) ||
                   (entry.staged_copy && identity.same_contents_as(*entry.staged_copy));
        };
        if (const std::optional<FileIdentity> now = identity_at(entry.target())) {
            if (is_run_file(*now)) {
                return std::make_pair(entry.target(), *now);
            }
        }
        const NativePath folder = native_parent(entry.wanted);
        const NativePath name = native_file_name(entry.wanted);
        for (int n = 1; n < 10000; ++n) {
            NativePath candidate =
                native_join(folder, native_clash_name(name, n, journal.header.clash));
            const std::optional<FileIdentity> now = identity_at(candidate);
            if (!now) {
                break;
            }
            if (is_run_file(*now) && lies_below(candidate, journal.header.target_dir)) {
                return std::make_pair(std::move(candidate), *now);
            }
        }
        return std::nullopt;
    }

    Step delete_copy(const JournalEntry& entry, qint64 size) {
        return delete_copy(entry, entry.target(), size);
    }

    // The copy goes only while its source is a file of its own that still holds what the copy
    // was made of. A link the run itself copied through is followed as the run followed it; any
    // other link, or the copy under a second name (a hard link), would have the copy compared
    // with itself.
    Step delete_copy(const JournalEntry& entry, const NativePath& target, qint64 size) {
        const std::optional<FileIdentity> at_path = identity_at(entry.source);
        if (!at_path) {
            return Step::skipped(SOURCE_GONE);
        }
        const bool link = kind_at(entry.source) == PathKind::link;
        // The run read through a link where what it copied is another file than the one the
        // source's path names itself; the same link still stands there.
        const bool run_link = link && entry.staged_source &&
                              !entry.staged_source->same_file_as(entry.source_identity) &&
                              at_path->same_file_as(entry.source_identity);
        if ((link && !run_link) || same_file_at(entry.source, target)) {
            return Step::skipped(SOURCE_LINKED);
        }
        const std::optional<FileIdentity> source =
            run_link ? file_identity(entry.source, true) : at_path;
        if (!source) {
            return Step::skipped(SOURCE_GONE);
        }
        if (!entry.staged_source ||
            !source_unchanged(*source, *entry.staged_source, entry.source, target)) {
            return Step::skipped(SOURCE_CHANGED);
        }
        return remove_run_file(target, size);
    }

    // Whether the source still holds what the copy was made of. Its full identity says so at
    // once; a rename (the source moved away and back) moves its change time, which alone cannot
    // tell a rename from an edit: where size and modification time still match, the bytes decide.
    static bool source_unchanged(const FileIdentity& now, const FileIdentity& copied_from,
                                 const NativePath& source, const NativePath& copy) {
        if (now == copied_from) {
            return true;
        }
        return now.size == copied_from.size && now.mtime_ns == copied_from.mtime_ns &&
               same_bytes(source, copy);
    }

    Step move_back(const JournalEntry& entry, qint64 size) {
        return move_back(entry, entry.target(), size);
    }

    // The file goes back into its original folder reached from the run's source folder, step by
    // step, never through a link where the run found a real folder (the folders missing on the
    // way are made again in the ones opened before them).
    Step move_back(const JournalEntry& entry, const NativePath& target, qint64 size) {
        const NativePath parent = native_parent(entry.source);
        const FolderAt folder = look ? originals.open(parent) : originals.make(parent);
        if (folder.reach == FolderReach::link) {
            return Step::skipped(FOLDER_LINKED);
        }
        if (look) {
            return look_back(entry, target, size);
        }
        if (!folder.folder) {
            return Step::failed(describe_path_error(QStringLiteral("无法创建文件夹"), parent,
                                                    folder_error_text(folder.error)));
        }
        // The move back never replaces: a taken original path answers "exists".
        FilePlacer placer(target, true);
        placer.target_folder = folder.folder;
        const PlaceOutcome outcome = placer.place(entry.source);
        if (outcome.status == PlaceStatus::target_exists) {
            if (same_file(entry.source, target)) {
                return Step::nothing();
            }
            if (!copied_back_already(entry.source, target)) {
                return Step::skipped(ORIGINAL_TAKEN);
            }
            Step done = remove_run_file(target, size);
            if (done.outcome == Outcome::success) {
                done.back = file_identity(entry.source);
            }
            return done;
        }
        if (outcome.status != PlaceStatus::done) {
            return Step::failed(outcome.error);
        }
        Step done = Step::success(size);
        done.back = outcome.placed;
        done.moved_from = target;
        return done;
    }

  public:
    // Puts a file this undo moved back where the run had placed it again (its group cannot go
    // back whole), through the folders opened on both sides: the file as it stands there now;
    // nothing where it could not.
    std::optional<FileIdentity> put_again(const JournalEntry& entry, const NativePath& place) {
        if (!targets) {
            targets = std::make_unique<OpenedFolders>(journal.header.target_dir);
        }
        const FolderAt from = originals.open(native_parent(entry.source));
        const FolderAt to = targets->open(native_parent(place));
        if (!from.folder || !to.folder) {
            return std::nullopt;
        }
        FilePlacer placer(entry.source, true);
        placer.source_folder = from.folder;
        placer.target_folder = to.folder;
        const PlaceOutcome outcome = placer.place(place);
        return outcome.status == PlaceStatus::done ? outcome.placed : std::nullopt;
    }

    // A look notes from here on how it finds each place before it foresees something of it,
    // so that what it foresaw can be taken back (a group that will not go).
    void start_noting() {
        noting = true;
        noted.clear();
    }
    // Stops noting; take_back: what was foreseen since is forgotten.
    void end_noting(bool take_back) {
        noting = false;
        for (auto it = noted.rbegin(); take_back && it != noted.rend(); ++it) {
            const auto& [key, emptied, brought] = *it;
            if (emptied) {
                foreseen->emptied.insert(key);
            } else {
                foreseen->emptied.erase(key);
            }
            if (brought) {
                foreseen->brought[key] = *brought;
            } else {
                foreseen->brought.erase(key);
            }
        }
        noted.clear();
    }

  private:
    // An undo killed after its copy back across file systems had its name and before the run's
    // file was removed left both: the same bytes, size and modification time at the original
    // place. Removing the run's file then loses nothing.
    static bool copied_back_already(const NativePath& original, const NativePath& target) {
        const std::optional<FileIdentity> back = file_identity(original);
        const std::optional<FileIdentity> run_file = file_identity(target);
        return back && run_file && back->device != run_file->device &&
               back->size == run_file->size && back->mtime_ns == run_file->mtime_ns &&
               check_twin(original, target) == TwinCheck::same;
    }

    // What a move back would meet at the original place; the file it would bring there.
    Step look_back(const JournalEntry& entry, const NativePath& target, qint64 size) {
        if (kind_at(entry.source) != PathKind::missing && !same_file_at(entry.source, target) &&
            !copied_back_already(entry.source, target)) {
            return Step::skipped(ORIGINAL_TAKEN);
        }
        if (const std::optional<FileIdentity> moved = identity_at(target)) {
            foresee_back(entry.source, *moved);
        }
        foresee_emptied(target);
        return Step::success(size);
    }

    Step remove_run_file(const NativePath& target, qint64 size) {
        if (look) {
            foresee_emptied(target);
            return Step::success(size);
        }
        const Result<void> removed = remove_own_file(target);
        return removed ? Step::success(size) : Step::failed(removed.error());
    }

    // Whether the file at a place is as an undo of a later run put it back there (or, looked
    // at, will): moved on and back by the program, which is no change of the user's.
    bool brought_back(const NativePath& place, const FileIdentity& now) const {
        if (const auto back = returned.find(path_key(place));
            back != returned.end() && now == back->second) {
            return true;
        }
        return look && foreseen->brought.count(path_key(place)) > 0;
    }

    // What stands at a path: on disk, or once the undos a look foresees have been done.
    std::optional<FileIdentity> identity_at(const NativePath& path) const {
        if (look) {
            if (foreseen->emptied.count(path_key(path))) {
                return std::nullopt;
            }
            if (const auto brought = foreseen->brought.find(path_key(path));
                brought != foreseen->brought.end()) {
                return brought->second;
            }
        }
        return file_identity(path);
    }
    PathKind kind_at(const NativePath& path) const {
        if (look && foreseen->emptied.count(path_key(path))) {
            return PathKind::missing;
        }
        if (look && foreseen->brought.count(path_key(path))) {
            return PathKind::regular;
        }
        return path_kind(path);
    }
    bool same_file_at(const NativePath& a, const NativePath& b) const {
        if (!look || (foreseen->emptied.empty() && foreseen->brought.empty())) {
            return same_file(a, b);
        }
        const std::optional<FileIdentity> first = identity_at(a);
        const std::optional<FileIdentity> second = identity_at(b);
        return first && second && first->same_file_as(*second);
    }
    void foresee_back(const NativePath& path, const FileIdentity& identity) {
        if (look) {
            note(path_key(path));
            foreseen->emptied.erase(path_key(path));
            foreseen->brought[path_key(path)] = identity;
        }
    }
    void foresee_emptied(const NativePath& path) {
        note(path_key(path));
        foreseen->emptied.insert(path_key(path));
        foreseen->brought.erase(path_key(path));
    }
    void note(const NativePath& key) {
        if (!noting) {
            return;
        }
        const auto brought = foreseen->brought.find(key);
        noted.emplace_back(key, foreseen->emptied.count(key) > 0,
                           brought == foreseen->brought.end()
                               ? std::nullopt
                               : std::optional<FileIdentity>(brought->second));
    }

    bool shared_with_other_entries(const JournalEntry& entry) const {
        const auto found =
            names_of.find({entry.source_identity.device, entry.source_identity.inode});
        return found != names_of.end() && found->second > 1;
    }

    struct PairHash {
        size_t operator()(const std::pair<quint64, quint64>& key) const {
            return std::hash<quint64>{}(key.first * 0x9E3779B97F4A7C15ULL ^ key.second);
        }
    };

    const JournalContents& journal;
    const bool look;  // only looks at what it would do
    const ReturnedFiles& returned;
    Foreseen* const foreseen;  // when it looks
    OpenedFolders& originals;  // the run's source folder and those below it
    // How many of the run's entries name each source file (device, inode).
    std::unordered_map<std::pair<quint64, quint64>, int, PairHash> names_of;
    std::unique_ptr<OpenedFolders> targets;  // the run's target folder, once a file goes again
    // How a look found each place it foresaw something of since start_noting, in order.
    std::vector<std::tuple<NativePath, bool, std::optional<FileIdentity>>> noted;
    bool noting = false;
};

// Each group's entries an undo has still to deal with, last placed first.
std::unordered_map<int, std::vector<int>> groups_of(const JournalContents& journal) {
    std::unordered_map<int, std::vector<int>> members;
    for (int index = static_cast<int>(journal.entries.size()) - 1; index >= 0; --index) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(index)];
        if (entry.group >= 0 && !entry.resolved) {
            members[entry.group].push_back(index);
        }
    }
    return members;
}

// Whether the run placed the entry's file, or may have (killed at it).
bool still_placed(const JournalContents& journal, const JournalEntry& entry) {
    return entry.outcome == EntryOutcome::placed ||
           (entry.outcome == EntryOutcome::unknown && !journal.ended);
}

QString name_of(const JournalEntry& entry) {
    return from_native(native_file_name(entry.source));
}

using Steps = std::vector<std::pair<int, Step>>;

// A group's files as an undo would find them, each with its step. Where one cannot go back, the
// others that could are held with the name and reason of the first that cannot.
bool look_at_group(const JournalContents& journal, RunUndo& looking,
                   const std::vector<int>& members, Steps& steps) {
    for (const int index : members) {
        steps.emplace_back(index, looking.undo(journal.entries[static_cast<size_t>(index)]));
    }
    const auto first = std::find_if(steps.begin(), steps.end(),
                                    [](const auto& member) { return member.second.blocks(); });
    if (first == steps.end()) {
        return false;
    }
    const QString held = companion_left_text(
        name_of(journal.entries[static_cast<size_t>(first->first)]), first->second.reason());
    for (auto& [index, step] : steps) {
        if (step.outcome == Outcome::success) {
            step = Step::held(held);
        }
    }
    return true;
}

bool is_our_prefix(const std::string& prefix) {
    return prefix.size() > 10 && prefix.rfind(".ordvale-", 0) == 0;
}

// What killed processes left half-made: the run's copies in the target folders, earlier undos'
// copies back across file systems in the source folders.
void remove_leftovers_of(const JournalContents& journal) {
    std::unordered_set<NativePath> targets;
    std::unordered_set<NativePath> sources;
    for (const JournalEntry& entry : journal.entries) {
        if (entry.outcome != EntryOutcome::not_placed) {
            targets.insert(native_parent(entry.target()));
            sources.insert(native_parent(entry.source));
        }
    }
    const std::vector<std::string>& prefixes = journal.temporary_prefixes;
    for (size_t i = 0; i < prefixes.size(); ++i) {
        const bool run = i == 0;
        // This process's own prefix (an undo of a run it made, a killed undo of a process that
        // forked from it) is cleaned too, unless one of its placers is at work right now.
        if (!is_our_prefix(prefixes[i]) || (prefixes[i] == temporary_prefix() && placing_now()) ||
            (run && journal.ended)) {
            continue;
        }
        for (const NativePath& folder : run ? targets : sources) {
            const NativePath& base = run ? journal.header.target_dir : journal.header.source_dir;
            if (folder == base || lies_below(folder, base)) {
                remove_leftovers(folder, prefixes[i]);
            }
        }
    }
}

// Folders the run made: below its target folder, the target folder itself, or on the way to it;
// one that holds only the system's caches (Thumbs.db) counts as empty.
void remove_folders_of(const JournalContents& journal) {
    const NativePath& target = journal.header.target_dir;
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        if (*it == target || lies_below(*it, target) || lies_below(target, *it)) {
            remove_emptied_directory(*it);
        }
    }
}

}  // namespace

// The entries an undo of moves is done with, as ranges: written once, where the journal stays.
class ResolvedRanges {
  public:
    void add(int index) {  // in falling order
        if (!ranges.empty() && ranges.back().first == index + 1) {
            ranges.back().first = index;
        } else {
            ranges.push_back({index, index});
        }
    }
    void write(UndoSession& session) const {
        for (const auto& [first, last] : ranges) {
            session.mark_resolved(first, last);
        }
    }

  private:
    std::vector<std::pair<int, int>> ranges;
};

// The folder the run's files are put back from: its source folder, or above it where the run
// removed that folder too (its parent was a real folder the run walked through).
NativePath originals_root(const JournalContents& journal) {
    NativePath root = journal.header.source_dir;
    for (auto it = journal.removed_folders.rbegin(); it != journal.removed_folders.rend(); ++it) {
        if (it->path == root) {
            root = native_parent(root);
        }
    }
    return root;
}

// The folders the run removed, made again (outermost first) before their files go back, each in
// its parent held open, with its mode and owner (where the process may give it away) from the
// start, so that a private folder is never open to others meanwhile. One that something else
// (a link) now stands in the place of is left, and its files stay where they are.
// With a choice, only those its files go back into.
void make_removed_folders(const JournalContents& journal, OpenedFolders& originals,
                          const ChosenEntries& chosen) {
    const auto wanted = [&](const NativePath& folder) {
        if (chosen.empty()) {
            return true;
        }
        for (size_t i = 0; i < chosen.size(); ++i) {
            if (chosen[i] && native_lies_below(journal.entries[i].source, folder)) {
                return true;
            }
        }
        return false;
    };
    for (auto it = journal.removed_folders.rbegin(); it != journal.removed_folders.rend(); ++it) {
        if (!originals.holds(it->path) || !wanted(it->path) ||
            originals.open(it->path).reach != FolderReach::missing) {
            continue;
        }
        const FolderAt parent = originals.make(native_parent(it->path));
        if (!parent.folder || make_folder_in(*parent.folder, native_file_name(it->path),
                                             it->with_owner ? it->facts.mode : 0777) != 0) {
            continue;
        }
        if (const FolderAt made = originals.open(it->path); made.folder && it->with_owner) {
            give_owner_and_mode(*made.folder, it->facts);
        }
    }
}

// Their times back once their files are in them again, deepest first.
void retime_removed_folders(const JournalContents& journal, OpenedFolders& originals) {
    for (const RemovedFolder& removed : journal.removed_folders) {
        if (!originals.holds(removed.path)) {
            continue;
        }
        if (const FolderAt folder = originals.open(removed.path); folder.folder) {
            (void)give_folder_time(*folder.folder, removed.facts.mtime_ns);
        }
    }
}

namespace {

// Undoes a group's files only once each of them can go back: a file whose move back fails
// meanwhile has those moved before it put where the run placed them again.
Steps undo_group(const JournalContents& journal, RunUndo& undo, RunUndo& checking,
                 Foreseen& scratch, const std::vector<int>& members) {
    Steps steps;
    scratch = {};
    if (look_at_group(journal, checking, members, steps)) {
        return steps;
    }
    steps.clear();
    for (const int index : members) {
        steps.emplace_back(index, undo.undo(journal.entries[static_cast<size_t>(index)]));
        const Step& last = steps.back().second;
        if (!last.blocks()) {
            continue;
        }
        const QString held = companion_left_text(
            name_of(journal.entries[static_cast<size_t>(index)]), last.reason());
        for (auto& [moved, step] : steps) {
            const JournalEntry& entry = journal.entries[static_cast<size_t>(moved)];
            // Only a file moved back out of the run's folders has a place there to go again.
            if (step.outcome != Outcome::success || !entry.moves() || step.moved_from.empty()) {
                continue;
            }
            if (const std::optional<FileIdentity> again = undo.put_again(entry, step.moved_from)) {
                step = Step::held(held);
                step.placed_again = again;
            }
        }
        for (size_t rest = steps.size(); rest < members.size(); ++rest) {
            steps.emplace_back(members[rest], Step::held(held));
        }
        break;
    }
    return steps;
}

}  // namespace

ClassificationResult undo_run(const JournalContents& journal, UndoSession& session,
                              const ClassifyProgress& progress,
                              const std::function<bool()>& should_stop,
                              const ReturnedFiles& returned, const ChosenEntries& chosen) {
    ClassificationResult result{0, 0, 0, 0, {}};
    session.begin();
    OpenedFolders originals(originals_root(journal));
    make_removed_folders(journal, originals, chosen);
    RunUndo undo(journal, returned, originals);
    Foreseen scratch;  // a group's look before it goes: what the group alone would do
    RunUndo checking(journal, returned, originals, &scratch);
    const std::unordered_map<int, std::vector<int>> groups = groups_of(journal);
    std::unordered_set<int> groups_done;
    ResolvedRanges moved_back;
    const int total = static_cast<int>(journal.entries.size());
    result.details.reserve(total);
    bool all_resolved = true;
    const auto take = [&](int index, const Step& step) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(index)];
        if (step.back) {
            session.note_back(index, *step.back);
        }
        if (step.placed_again) {
            session.note_placed_again(index, *step.placed_again);
        }
        if (step.resolved && entry.moves()) {
            moved_back.add(index);
        } else if (step.resolved) {
            // A deleted copy looks like one the user removed: its mark must not wait.
            session.mark_resolved(index, step.outcome == Outcome::success);
        } else if (step.left != UndoLeft::none) {
            session.note_left(index, step.left, step.error);
        }
        all_resolved = all_resolved && (step.resolved || !still_placed(journal, entry));
        if (!step.outcome) {
            return;
        }
        const QString name = name_of(entry);
        result.details.append(
            {name, outcome_text(*step.outcome), step.reason(), {}, from_native(entry.source)});
        if (step.outcome == Outcome::success) {
            ++result.success_count;
            result.total_size += step.size;
        } else if (step.outcome == Outcome::fail) {
            ++result.fail_count;
        } else {
            ++result.skipped_count;
        }
        if (progress) {
            progress(total - index, total, name);
        }
    };
    // Last placed first: a file the run placed over a name another file of the run had left.
    // A group goes where its last placed file comes.
    for (int index = total - 1; index >= 0; --index) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(index)];
        if (!chosen.empty() && !chosen[static_cast<size_t>(index)]) {
            // Left for another undo: the journal stays while it has something to deal with.
            all_resolved = all_resolved && (entry.resolved || !still_placed(journal, entry));
            continue;
        }
        if (entry.resolved || (entry.group >= 0 && groups_done.count(entry.group) > 0)) {
            continue;
        }
        if (should_stop && should_stop()) {
            result.stopped = true;
            break;
        }
        if (entry.group < 0) {
            take(index, undo.undo(entry));
            continue;
        }
        groups_done.insert(entry.group);
        for (const auto& [member, step] :
             undo_group(journal, undo, checking, scratch, groups.at(entry.group))) {
            take(member, step);
        }
    }
    if (!result.stopped) {
        remove_leftovers_of(journal);
        remove_folders_of(journal);
    }
    retime_removed_folders(journal, originals);
    // Marked in the retired journal too: its list of files says what became of each.
    moved_back.write(session);
    if (all_resolved && !result.stopped) {
        session.retire_journal();
    }
    return result;
}

UndoLook look_at_undo(const JournalContents& journal, Foreseen& foreseen,
                      const ReturnedFiles& returned, const ChosenEntries& chosen) {
    UndoLook found;
    OpenedFolders originals(originals_root(journal));
    RunUndo undo(journal, returned, originals, &foreseen);
    const std::unordered_map<int, std::vector<int>> groups = groups_of(journal);
    std::unordered_set<int> groups_done;
    const auto take = [&](int index, const Step& step) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(index)];
        if (step.outcome == Outcome::success) {
            ++found.ready;
        } else if (step.outcome) {
            const bool kept = !entry.moves() && copy_kept_for(step.left);
            found.blocked.push_back({QDir::fromNativeSeparators(from_native(entry.source)),
                                     QDir::fromNativeSeparators(from_native(entry.target())),
                                     kept ? RunFile::State::copy_kept : RunFile::State::not_undone,
                                     step.reason()});
        }
    };
    for (int index = static_cast<int>(journal.entries.size()) - 1; index >= 0; --index) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(index)];
        if (entry.resolved || (entry.group >= 0 && groups_done.count(entry.group) > 0) ||
            (!chosen.empty() && !chosen[static_cast<size_t>(index)])) {
            continue;
        }
        if (entry.group < 0) {
            take(index, undo.undo(entry));
            continue;
        }
        groups_done.insert(entry.group);
        // A group that will not go leaves what the looks after it find as it is.
        Steps steps;
        undo.start_noting();
        undo.end_noting(look_at_group(journal, undo, groups.at(entry.group), steps));
        for (const auto& [member, step] : steps) {
            take(member, step);
        }
    }
    return found;
}

void add_companions(const JournalContents& journal, ChosenEntries& chosen) {
    std::unordered_set<int> groups;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i] && journal.entries[i].group >= 0) {
            groups.insert(journal.entries[i].group);
        }
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        chosen[i] = chosen[i] || groups.count(journal.entries[i].group) > 0;
    }
}
