#include "sort/sorter.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "duplicates/same_content.h"
#include "fs/file_ops.h"
#include "fs/folder_caches.h"
#include "fs/opened_folders.h"
#include "fs/record_paths.h"
#include "fs/trash.h"
#include "history/run_journal.h"
#include "platform/name_length.h"
#include "platform/system_error.h"
#include "platform/windows_names.h"
#include "rules/extension.h"
#include "rules/rules.h"
#include "scan/dir_listing.h"
#include "scan/file_date.h"
#include "scan/left_alone.h"
#include "sort/clash_names.h"
#include "sort/companions.h"
#include "sort/source_identities.h"

namespace {

QString join_shown(const QString& folder, const QString& name) {
    if (folder.isEmpty()) {
        return name;
    }
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())) {
        return folder + name;
    }
    return folder + QDir::separator() + name;
}

// A folder or file name from a record must stay below the target folder.
bool stays_below(const QString& relative) {
    if (QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('/')) ||
        relative.startsWith(QLatin1Char('\\'))) {
        return false;
    }
    // A folder name from the rules is refused with a ".." between backslashes on every system,
    // so that rules written on one system never lead outside the target on another.
    QString unified = relative;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return !unified.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

void count(ClassificationResult& result, DetailEntry&& detail, qint64 size) {
    if (outcome_of(detail) == Outcome::success) {
        ++result.success_count;
        result.total_size += size;
    } else if (outcome_of(detail) == Outcome::skipped) {
        ++result.skipped_count;
    } else {
        ++result.fail_count;
    }
    result.details.append(std::move(detail));
}

bool is_single_name(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/'))
#ifdef Q_OS_WIN
           && !name.contains(QLatin1Char('\\'))
#endif
        ;
}

// One sorting run: what it knows per category folder is worked out once, not once per file.
// Files are placed in groups: the journal's entries for a whole group go to disk together,
// before any file of the group is touched.
class SortRun {
  public:
    SortRun(const QList<FileItem>& files, const QString& target_dir, bool move,
            const SortHooks& hooks)
        : files(files),
          target_native(absolute_native(hooks.target_native.empty() ? to_native(target_dir)
                                                                    : hooks.target_native)),
          move(move),
          journal(hooks.journal),
          hooks(hooks),
          success_text(move ? QStringLiteral("已移动到 %1") : QStringLiteral("已复制到 %1")),
          sources(hooks.scanned_folder.empty() ? common_folder(files) : hooks.scanned_folder) {
        // A name for every record, and in a plan a place: the tables never grow in steps.
        claims.reserve(static_cast<size_t>(files.size()));
        if (hooks.dry_run) {
            planned.reserve(static_cast<size_t>(files.size()));
        }
        find_groups();
        count_sequences();
    }

    struct Folder {
        QString problem;  // why records may not go there
        bool created = false;
        NativePath native;
        QString success_message;
        std::optional<quint64> device;  // where a dry run looked: the folder's or its parent's
        // A dry run: whether anything stands at the folder's path (where nothing does, no name
        // in it is taken), as first looked.
        std::optional<bool> standing;
    };

    // One file of a group, as far as it is known before its entry is written.
    struct Pending {
        const FileItem* item = nullptr;
        DetailEntry early;  // a failure or skip found before placing; no status otherwise
        Folder* folder = nullptr;
        NativePath source;
        NativePath name;
        NativePath target;
        int entry = -1;
        QString set_aside;      // the duplicates' or similar photos' folder it goes to; empty: none
        bool to_trash = false;  // put into the system's trash
        NativePath own_name;    // the name the file had
        int group = -1;         // the companion group it travels with
    };

    // Works out where a file goes: its folder and the name it wants there, which no other file
    // of the run may take. A duplicate (a confirmed one) is skipped or goes to the duplicates'
    // folder, as the run was asked, and so does a photo similar to a kept one; a group's files
    // share their main file's fate.
    Pending prepare(qsizetype index, const std::vector<bool>& duplicates) {
        const FileItem& item = files[index];
        Pending pending;
        pending.item = &item;
        const int group = group_of[static_cast<size_t>(index)];
        pending.group = group;
        const qsizetype decides =
            group >= 0 ? groups[static_cast<size_t>(group)].files.main : index;
        const bool duplicate = duplicates[static_cast<size_t>(decides)];
        if (group >= 0 && !groups[static_cast<size_t>(group)].held.isEmpty() &&
            item.left_alone == LeftAlone::no) {
            // A file of its group cannot be placed: the group stays where it is, whole.
            pending.early = {item.name,
                             outcome_text(Outcome::skipped),
                             groups[static_cast<size_t>(group)].held,
                             {},
                             item.path};
            return pending;
        }
        if (item.left_alone != LeftAlone::no) {
            pending.early = {
                item.name,
                outcome_text(left_alone_fails(item.left_alone) ? Outcome::fail : Outcome::skipped),
                left_alone_text(item.left_alone),
                {},
                item.path};
            return pending;
        }
        if (duplicate && hooks.duplicates == DuplicateChoice::skip) {
            const FileItem& main = files[decides];
            const QString repeats = QStringLiteral("与 %1 内容相同")
                                        .arg(kept_file_text(main.path, main.duplicate_of()));
            pending.early = {item.name,
                             outcome_text(Outcome::skipped),
                             decides == index
                                 ? repeats
                                 : QStringLiteral("与 %1 同组：%2").arg(main.name, repeats),
                             {},
                             item.path};
            return pending;
        }
        const FileItem& main = files[decides];
        const bool similar =
            !duplicate && hooks.similar != SimilarChoice::off && !main.similar_to().isEmpty();
        if ((duplicate && hooks.duplicates == DuplicateChoice::trash) ||
            (similar && hooks.similar == SimilarChoice::trash)) {
            // Nowhere below the target: its journal entry names its own place as target, and
            // where the trash put it once it is there.
            pending.to_trash = true;
            pending.source = absolute_native(native_path_of(item));
            pending.target = pending.source;
            return pending;
        }
        if (similar && hooks.similar == SimilarChoice::skip) {
            const QString looks =
                similar_text(main.path, main.similar_to(), main.similar().distance);
            pending.early = {
                item.name,
                outcome_text(Outcome::skipped),
                decides == index ? looks : QStringLiteral("与 %1 同组：%2").arg(main.name, looks),
                {},
                item.path};
            return pending;
        }
        if (duplicate && hooks.duplicates == DuplicateChoice::folder) {
            pending.set_aside = DUPLICATES_FOLDER;
        } else if (similar) {
            pending.set_aside = SIMILAR_FOLDER;
        }
        // A companion goes where its main file goes.
        Folder& folder =
            folder_for(pending.set_aside.isEmpty() ? main.target_folder : pending.set_aside);
        if (!folder.problem.isEmpty()) {
            pending.early = fail(item, folder.problem);
            return pending;
        }
        if (!is_single_name(item.name)) {
            pending.early = fail(item, QStringLiteral("目标位置不在目标文件夹内，已拒绝: %1")
                                           .arg(join_shown(item.target_folder, item.name)));
            return pending;
        }
        pending.folder = &folder;
        pending.source = absolute_native(native_path_of(item));
        pending.name = item.native_path().empty() ? to_native_name(item.name)
                                                  : native_file_name(item.native_path());
        pending.own_name = pending.name;
        if (const std::optional<QString> made = made_name(index);
            made && pending.set_aside.isEmpty()) {
            pending.name = to_native_name(*made);
        }
        pending.target = native_join(folder.native, pending.name);
        if (group >= 0) {
            name_in_group(pending, static_cast<size_t>(group));
        } else {
            claims.try_emplace(planned_key(pending.target), index);
        }
        return pending;
    }

    // The times of the folders a move may leave empty, as they are before the run moves anything
    // out of them (a move, and a subfolder's removal, change them).
    void note_folder_times(const std::vector<Pending>& group) {
        const NativePath& root = hooks.remove_empty_below;
        if (root.empty() || !move) {
            return;
        }
        for (const Pending& pending : group) {
            if (!pending.early.status.isEmpty()) {
                continue;
            }
            for (NativePath folder = native_parent(pending.source); below(folder, root);
                 folder = native_parent(folder)) {
                if (folder_times.count(folder) > 0) {
                    break;  // it and those above it are known
                }
                const FolderAt at = sources.open(folder);
                const std::optional<FolderFacts> facts =
                    at.folder ? folder_facts(*at.folder) : std::nullopt;
                folder_times.emplace(folder, facts ? facts->mtime_ns : -1);
            }
        }
    }

    static bool below(const NativePath& folder, const NativePath& root) {
        return folder.size() > root.size() + 1 && folder.compare(0, root.size(), root) == 0 &&
               folder[root.size()] == NATIVE_SEPARATOR;
    }

    // What placing the file does, as its journal entry names it.
    FileOperation operation_of(const Pending& pending) const {
        if (pending.to_trash) {
            return FileOperation::trashed;
        }
        if (!move) {
            return FileOperation::copied;
        }
        return path_key(native_parent(pending.source)) == path_key(native_parent(pending.target))
                   ? FileOperation::renamed
                   : FileOperation::moved;
    }

    // Writes the group's entries and puts them on disk; false when the journal failed.
    bool record(std::vector<Pending>& group) {
        note_folder_times(group);
        if (journal == nullptr) {
            return true;
        }
        identities.clear();
        for (Pending& pending : group) {
            if (pending.early.status.isEmpty()) {
                const FileItem& item = *pending.item;
                const std::optional<FileIdentity> identity =
                    identities.of(pending.source, item.size, item.mtime_ns);
                pending.entry = journal->record_attempt(pending.source, pending.target,
                                                        identity.value_or(FileIdentity{}),
                                                        operation_of(pending), pending.group);
            }
        }
        return journal->commit();
    }

    // Moves or copies one file; the detail entry tells what happened. Nothing for a copy that a
    // stop abandoned.
    std::optional<DetailEntry> place(const Pending& pending) {
        if (!pending.early.status.isEmpty()) {
            return pending.early;
        }
        // Reached through the folders the scan walked, never through a link put in their place;
        // a plan says so as the run will.
        const FolderAt from = source_folder(pending.source);
        if (from.reach == FolderReach::link) {
            return not_placed(pending, FOLDER_LINKED_TEXT);
        }
        if (pending.to_trash) {
            return trash(pending, from);
        }
        if (hooks.dry_run) {
            return plan(pending, from.folder.get());
        }
        const FileItem& item = *pending.item;
        Folder& folder = *pending.folder;
        if (from.reach != FolderReach::opened) {
            return not_placed(pending,
                              describe_path_error(QStringLiteral("无法读取源文件"), pending.source,
                                                  folder_error_text(from.error)));
        }
        if (const Result<void> made = ready(folder); !made) {
            return not_placed(pending, made.error());
        }
        FilePlacer placer(pending.source, move);
        placer.source_folder = from.folder;
        if (hooks.byte_progress || hooks.should_stop) {
            placer.on_bytes = [this, &item](qint64 copied, qint64 size) {
                if (hooks.byte_progress) {
                    hooks.byte_progress(item.name, copied, size);
                }
                return !(hooks.should_stop && hooks.should_stop());
            };
        }
        if (journal != nullptr) {
            placer.before_naming = [&](const FileIdentity& copy, const FileIdentity& source) {
                journal->record_staged(pending.entry, copy, source);
                return !journal->failed();
            };
        }
        NativePath target = pending.target;
#ifdef Q_OS_WIN
        // A rename to the same name in other letters would succeed on NTFS: it is the same file.
        if (same_file(pending.source, target)) {
            return not_placed(pending, already_there(item));
        }
#endif
        // A name another file of the run is to take counts as taken before that file is there.
        PlaceOutcome outcome = claimed_by_other(target, pending)
                                   ? PlaceOutcome{PlaceStatus::target_exists, {}}
                                   : placer.place(target);
        if (outcome.folder_missing) {
            // The folder went away during the run: made again only while the target folder is
            // still there (ready() stops the run otherwise), and tried once more.
            folder.created = false;
            if (const Result<void> made = ready(folder); !made) {
                return not_placed(pending, made.error());
            }
            outcome = placer.place(target);
        }
        // The name is taken: the next free one, never replacing what stands there. Its entry
        // need not wait for the disk: an undo after a power cut looks for the file under the
        // names that follow the one on disk.
        for (int n = 0; outcome.status == PlaceStatus::target_exists;) {
            if (same_file(pending.source, target)) {
                return not_placed(pending, already_there(item));
            }
            if (n == 0 && twin_stands_at(pending.source, target)) {
                return not_placed(pending, twin_there(item));  // a repeated run changes nothing
            }
            do {
                target =
                    native_join(folder.native, native_clash_name(pending.name, ++n, hooks.clash));
            } while (!name_free(pending, target, false));
            if (same_file(pending.source, target)) {
                // Already under one of its clash names (a rename onto itself succeeds on NTFS).
                return not_placed(pending, already_there(item));
            }
            if (journal != nullptr) {
                journal->record_retry(pending.entry, target);
            }
            outcome = placer.place(target);
        }
        // Left where it is for what it is: skipped, not failed.
        if (outcome.status == PlaceStatus::in_use || outcome.status == PlaceStatus::not_regular) {
            return not_placed(
                pending,
                DetailEntry{
                    item.name, outcome_text(Outcome::skipped), outcome.error, {}, item.path});
        }
        if (outcome.status == PlaceStatus::abandoned) {
            if (journal != nullptr) {
                journal->record_not_placed(pending.entry);
            }
            return std::nullopt;
        }
        if (outcome.status != PlaceStatus::done) {
            return not_placed(pending, outcome.error);
        }
        if (journal != nullptr) {
            journal->record_placed(pending.entry, outcome.placed);
        }
        if (move) {
            left.insert(pending.source);
        }
        return success(pending, placed_name_of(pending, target));
    }

  private:
    // A confirmed duplicate into the trash of its volume, while it is still the file the scan
    // saw; where the volume has none it stays, skipped. A plan says it will go.
    DetailEntry trash(const Pending& pending, const FolderAt& from) {
        const FileItem& item = *pending.item;
        const auto trashed = [&](const QString& message) {
            return DetailEntry{
                item.name, outcome_text(Outcome::success), message, {}, item.path, {}, true};
        };
        if (hooks.dry_run) {
            return trashed(TO_TRASH_TEXT);
        }
        if (from.reach != FolderReach::opened) {
            return not_placed(pending,
                              describe_path_error(QStringLiteral("无法读取源文件"), pending.source,
                                                  folder_error_text(from.error)));
        }
        const std::optional<FileIdentity> scanned =
            identities.of(pending.source, item.size, item.mtime_ns);
        const TrashOutcome outcome = scanned ? move_to_trash(pending.source, from.folder, *scanned)
                                             : TrashOutcome{TrashStatus::changed};
        if (outcome.status == TrashStatus::failed) {
            return not_placed(pending, describe_path_error(QStringLiteral("无法移到回收站"),
                                                           pending.source, outcome.error));
        }
        if (outcome.status != TrashStatus::done) {
            const QString why =
                outcome.status == TrashStatus::no_trash ? NO_TRASH_TEXT : TRASH_CHANGED_TEXT;
            return not_placed(
                pending,
                DetailEntry{item.name, outcome_text(Outcome::skipped), why, {}, item.path});
        }
        if (journal != nullptr) {
            journal->record_trashed(pending.entry, outcome.place.file);
        }
        if (move) {
            left.insert(pending.source);
        }
        return trashed(
            trashed_text(QDir::toNativeSeparators(from_native(native_parent(pending.source)))));
    }

    // Where place() would put the file: the first name neither on disk nor planned before.
    // source_folder: the folder the source lies in, held open (none for a record from elsewhere).
    DetailEntry plan(const Pending& pending, const OpenedFolder* source_folder) {
        const FileItem& item = *pending.item;
        // Looked at as the run will: a file it must copy (a copy run, a move to another file
        // system) is one it can open and read, or it fails here as it will there.
        if (copies(pending)) {
            const PlaceOutcome readable = check_copy_source(pending.source, source_folder);
            if (readable.status == PlaceStatus::in_use ||
                readable.status == PlaceStatus::not_regular) {
                return {item.name, outcome_text(Outcome::skipped), readable.error, {}, item.path};
            }
            if (readable.status != PlaceStatus::done) {
                return fail(item, readable.error);
            }
        }
        NativePath target = pending.target;
        for (int n = 0; claimed_by_other(target, pending) ||
                        planned.contains(planned_key(target)) ||
                        taken_in(*pending.folder, target);) {
            if (same_file(pending.source, target)) {
                return already_there(item);
            }
            if (n == 0 && twin_at(pending.source, target)) {
                return twin_there(item);
            }
            do {
                target = native_join(pending.folder->native,
                                     native_clash_name(pending.name, ++n, hooks.clash));
            } while (!name_free(pending, target, false));
        }
        planned.emplace(planned_key(target), pending.item - files.data());
        if (move) {
            left.insert(pending.source);
        }
        return success(pending, placed_name_of(pending, target));
    }

    // Whether anything stands at a path in a folder the run has not made; a folder that is not
    // there is looked at once for all the names in it.
    static bool taken_in(Folder& folder, const NativePath& target) {
        if (!folder.standing) {
            folder.standing = path_taken(folder.native);
        }
        return *folder.standing && path_taken(target);
    }

    // The folder a source is in, held open; a record from elsewhere than the scanned folder (none
    // is, but a caller may give one) is reached by its path, as it was given.
    FolderAt source_folder(const NativePath& source) {
        const NativePath folder = native_parent(source);
        if (!sources.holds(folder)) {
            return {FolderReach::opened};
        }
        return sources.open(folder);
    }

    // The name the file went under where it is not its own (a template's, a clash name).
    static QString placed_name_of(const Pending& pending, const NativePath& target) {
        const NativePath name = native_file_name(target);
        return name == pending.own_name ? QString() : from_native(name);
    }

    bool copies(const Pending& pending) {
        if (!move) {
            return true;
        }
        Folder& folder = *pending.folder;
        if (!folder.device) {
            folder.device = device_of(folder.native).value_or(0);
        }
        const std::optional<FileIdentity> source = file_identity(pending.source);
        return source && *folder.device != 0 && source->device != *folder.device;
    }

    static DetailEntry success(const Pending& pending, QString placed_name) {
        const FileItem& item = *pending.item;
        return {item.name,
                outcome_text(Outcome::success),
                pending.folder->success_message,
                std::move(placed_name),
                item.path,
                pending.set_aside};
    }

#ifdef Q_OS_WIN
    static NativePath planned_key(const NativePath& path) {
        // Names differing in case are one on NTFS.
        return QString::fromStdWString(path).toCaseFolded().toStdWString();
    }
#else
    // The path itself, not a copy: it is looked up several times for every file of a plan.
    static const NativePath& planned_key(const NativePath& path) {
        return path;
    }
#endif

    static DetailEntry fail(const FileItem& item, const QString& error) {
        return {item.name, outcome_text(Outcome::fail), error, {}, item.path};
    }

    // Whether the file at target (under the source's own name) is another regular file holding
    // the source's bytes.
    static bool twin_stands_at(const NativePath& source, const NativePath& target) {
        const std::optional<FileIdentity> there = file_identity(target);
        const std::optional<FileIdentity> own = file_identity(source, true);
        return there && own && there->size == own->size &&
               check_twin(target, source) == TwinCheck::same;
    }

    // The same, where a plan counts the files it has placed so far as standing where it placed
    // them.
    bool twin_at(const NativePath& source, const NativePath& target) const {
        const auto placed = planned.find(planned_key(target));
        return twin_stands_at(source, placed != planned.end()
                                          ? absolute_native(native_path_of(files[placed->second]))
                                          : target);
    }

    // Whether another file of the run is to take a name.
    bool claimed_by_other(const NativePath& target, const Pending& pending) const {
        const auto claim = claims.find(planned_key(target));
        return claim != claims.end() && claim->second != pending.item - files.data();
    }

    // Whether a file may take a name: nothing stands there but the file itself (or, for its
    // own name, its twin: then it stays where it is), no file placed before it in a plan has it
    // and no other file of the run is to take it.
    bool name_free(const Pending& pending, const NativePath& target, bool own_name) const {
        if (claimed_by_other(target, pending)) {
            return own_name && twin_at(pending.source, target);
        }
        if (!planned.contains(planned_key(target)) &&
            (!path_taken(target) || same_file(pending.source, target))) {
            return true;
        }
        return own_name && twin_at(pending.source, target);
    }

    static DetailEntry twin_there(const FileItem& item) {
        return {item.name, outcome_text(Outcome::skipped), TWIN_THERE_TEXT, {}, item.path};
    }

    static DetailEntry already_there(const FileItem& item) {
        return {item.name,
                outcome_text(Outcome::skipped),
                QStringLiteral("文件已在目标位置"),
                {},
                item.path};
    }

    DetailEntry not_placed(const Pending& pending, const QString& error) {
        return not_placed(pending, fail(*pending.item, error));
    }

    DetailEntry not_placed(const Pending& pending, DetailEntry detail) {
        if (journal != nullptr) {
            journal->record_not_placed(pending.entry);
        }
        return detail;
    }

    // The groups of companions among the records; a group with a file the run leaves alone is
    // held where it is, whole.
    void find_groups() {
        group_of.assign(static_cast<size_t>(files.size()), -1);
        for (CompanionGroup& found : companion_groups(files)) {
            Group group{std::move(found), {}, std::nullopt};
            for (const int member : members(group)) {
                group_of[static_cast<size_t>(member)] = static_cast<int>(groups.size());
                const FileItem& item = files[member];
                if (item.left_alone != LeftAlone::no && group.held.isEmpty()) {
                    group.held = QStringLiteral("与 %1 同组：%2")
                                     .arg(item.name, left_alone_text(item.left_alone));
                }
            }
            groups.push_back(std::move(group));
        }
    }

    struct Group {
        CompanionGroup files;
        QString held;               // why the group stays where it is; empty when it goes
        std::optional<int> suffix;  // the clash number all its files take (0: their own names)
    };

    static std::vector<int> members(const Group& group) {
        std::vector<int> all{group.files.main};
        all.insert(all.end(), group.files.others.begin(), group.files.others.end());
        return all;
    }

    // The template that renames a record's files: the condition rule's that decided, else its
    // category's; nothing for none.
    const NameTemplate* rename_for(const FileItem& item) const {
        if (!hooks.rules || item.left_alone != LeftAlone::no || !item.native_path().empty()) {
            return nullptr;
        }
        return rename_template_for(*hooks.rules, item);
    }

    // How many files of each destination folder a template numbers ({序号}), for the numbers'
    // width.
    void count_sequences() {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const NameTemplate* rename = companion(i) ? nullptr : rename_for(files[i]);
            if (rename && rename->needs_sequence()) {
                ++sequences[files[i].target_folder].count;
            }
        }
    }

    // A file that takes its name from its group's main file.
    bool companion(qsizetype index) const {
        const int group = group_of[static_cast<size_t>(index)];
        return group >= 0 && groups[static_cast<size_t>(group)].files.main != index;
    }

    // The name a template gives record index (worked out once: numbers are handed out in the
    // records' order); nothing for a record no template renames.
    std::optional<QString> made_name(qsizetype index) {
        const auto known = made.find(index);
        if (known != made.end()) {
            return known->second;
        }
        const FileItem& item = files[index];
        std::optional<QString> name;
        bool templated = false;  // a template was expanded (and may have taken a number)
        if (!item.given_name().isEmpty() && item.native_path().empty()) {
            name = item.given_name();
        } else if (const NameTemplate* rename = companion(index) ? nullptr : rename_for(item)) {
            NameValues values;
            const QString extension = name_extension(item.name);
            values.original_stem = item.name.left(item.name.size() - extension.size());
            values.category = item.category;
            values.captures = captures_for(*hooks.rules, item);
            if (item.content() && item.content()->invoice) {
                values.invoice = &*item.content()->invoice;
            }
            if (rename->needs_date()) {
                const FileDate dated = file_date(item, hooks.now_ns);
                values.when = QDateTime(dated.date, dated.time);
            }
            if (rename->needs_sequence()) {
                Sequence& sequence = sequences[item.target_folder];
                values.sequence = ++sequence.used;
                values.sequence_width = static_cast<int>(QString::number(sequence.count).size());
            }
            name = rename->expand(values, extension);
            templated = true;
        }
        if (name || templated) {
            // A record no template renames finds that again as cheaply: no entry for each.
            made.emplace(index, name);
        }
        return name;
    }

    struct Sequence {
        int count = 0;
        int used = 0;
    };

    // The name a group's file takes with clash number n: the main file's n-th name (its own in
    // the duplicates' folder), the others after it; the main's text is cut where a file of the
    // group would have a name longer than the system allows.
    QString name_with(const Group& group, int member, int n, bool own_names) {
        const QString& original = files[group.files.main].name;
        const NativePath main =
            to_native_name(own_names ? original : made_name(group.files.main).value_or(original));
        const auto named = [&](size_t reserve) {
            return from_native(n == 0 ? native_name_within(main, reserve)
                                      : native_clash_name(main, n, hooks.clash, reserve));
        };
        QString main_name = named(0);
        if (main_name != original) {
            // The most any other file's name adds to the main's (".json" after its whole name).
            qsizetype reserve = 0;
            for (const int other : group.files.others) {
                reserve = std::max(
                    reserve, name_length(companion_name(files[other].name, original, main_name)) -
                                 name_length(main_name));
            }
            main_name = named(static_cast<size_t>(reserve));
        }
        return member == group.files.main ? main_name
                                          : companion_name(files[member].name, original, main_name);
    }

    // One clash number for the whole group, the first under which every file's name is free
    // (its own twin already there counts as free: a repeated run changes nothing); the names are
    // the group's from then on, whichever of its files comes first.
    void name_in_group(Pending& pending, size_t index) {
        Group& group = groups[index];
        const bool own_names = !pending.set_aside.isEmpty();
        if (!group.suffix) {
            for (int n = 0; n < 100000 && !group.suffix; ++n) {
                bool free = true;
                for (const int member : members(group)) {
                    Pending probe;
                    probe.item = &files[member];
                    probe.source = absolute_native(native_path_of(files[member]));
                    const NativePath target =
                        native_join(pending.folder->native,
                                    to_native_name(name_with(group, member, n, own_names)));
                    if (!name_free(probe, target, n == 0)) {
                        free = false;
                        break;
                    }
                }
                if (free) {
                    group.suffix = n;
                }
            }
            for (const int member : members(group)) {
                claims.try_emplace(planned_key(native_join(
                                       pending.folder->native,
                                       to_native_name(name_with(
                                           group, member, group.suffix.value_or(0), own_names)))),
                                   member);
            }
        }
        const int member = static_cast<int>(pending.item - files.data());
        pending.name =
            to_native_name(name_with(group, member, group.suffix.value_or(0), own_names));
        pending.target = native_join(pending.folder->native, pending.name);
    }

    Folder& folder_for(const QString& target_folder) {
        auto found = folders.find(target_folder);
        if (found == folders.end()) {
            Folder folder;
            if (Result<void> usable = check_folder_name(target_folder); !usable) {
                folder.problem = usable.error();
            }
            if (folder.problem.isEmpty() && !stays_below(target_folder)) {
                folder.problem =
                    QStringLiteral("目标位置不在目标文件夹内，已拒绝: %1").arg(target_folder);
            }
            QString nested = target_folder;
#ifdef Q_OS_WIN
            // A long-path prefix takes "/" as part of a name: nested folders need "\\".
            nested.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
            folder.native = native_join(target_native, to_native_name(nested));
            folder.success_message = success_text.arg(target_folder);
            found = folders.emplace(target_folder, std::move(folder)).first;
        }
        return found->second;
    }

    // Creates the category folder once per run; a failure is tried again for the next file. The
    // target folder itself is made at most once, by the run's first folder: one that goes away
    // later (a disk unmounted under its mount point) stops the run rather than being made again
    // where the files would vanish from sight.
    Result<void> ready(Folder& folder) {
        if (folder.created) {
            return {};
        }
        if (target_ready && !is_directory(target_native)) {
            stopped_by = failure_of(FailureCode::target_gone,
                                    {QDir::toNativeSeparators(from_native(target_native))});
            return *stopped_by;
        }
        std::vector<NativePath> made;
        Result<void> made_folder = ensure_directory(folder.native, &made);
        folder.created = made_folder.has_value();
        target_ready = target_ready || folder.created;
        for (const NativePath& path : made) {
            if (journal != nullptr) {
                journal->note_folder(path);
            }
            made_folders.push_back(path);
        }
        if (folder.created && !links_trusted(target_native, folder.native)) {
            // Another user's link would lead the files wherever that user wants them.
            folder.created = false;
            folder.problem = QStringLiteral("目标中的文件夹是其他用户的链接，已跳过");
            return Failure{FailureCode::invalid, folder.problem};
        }
        return made_folder;
    }

  public:
    // The folders below the scanned folder that held the files this run moved and now hold
    // nothing at all, deepest first: each noted in the journal (with its time, mode and owner)
    // before it goes, and removed by its name in its parent held open, by rmdir, which refuses a
    // folder another process has put anything into meanwhile. Never the scanned folder, a link,
    // a folder reached through one or a mount point. A plan names the folders it would remove.
    void remove_emptied_folders(ClassificationResult& result) {
        const NativePath& root = hooks.remove_empty_below;
        if (root.empty() || left.empty()) {
            return;
        }
        std::map<size_t, std::set<NativePath>, std::greater<>> by_depth;
        for (const NativePath& source : left) {
            for (NativePath folder = native_parent(source); below(folder, root);
                 folder = native_parent(folder)) {
                by_depth[static_cast<size_t>(
                             std::count(folder.begin(), folder.end(), NATIVE_SEPARATOR))]
                    .insert(folder);
            }
        }
        std::unordered_set<NativePath> going;  // a plan's folders to be removed
        // Walked afresh: a folder the files were taken from that is a link now is no longer the
        // folder its path names, and is neither removed nor said to be.
        OpenedFolders walked(root);
        for (const auto& [depth, folders] : by_depth) {
            std::vector<std::pair<NativePath, FolderFacts>> empty;
            for (const NativePath& folder : folders) {
                if (std::optional<FolderFacts> facts = removable(walked, folder, going)) {
                    const auto before = folder_times.find(folder);
                    if (before != folder_times.end() && before->second >= 0) {
                        facts->mtime_ns = before->second;
                    }
                    empty.emplace_back(folder, *facts);
                }
            }
            if (empty.empty()) {
                continue;
            }
            if (hooks.dry_run) {
                for (const auto& [folder, facts] : empty) {
                    going.insert(folder);
                    result.removed_folders.append(QDir::toNativeSeparators(from_native(folder)));
                }
                continue;
            }
            if (journal != nullptr) {
                for (const auto& [folder, facts] : empty) {
                    journal->note_removed_folder(folder, facts);
                }
                if (!journal->commit()) {
                    return;  // no folder goes that an undo would not know of
                }
            }
            for (const auto& [folder, facts] : empty) {
                if (remove_held(walked, folder)) {
                    result.removed_folders.append(QDir::toNativeSeparators(from_native(folder)));
                }
            }
        }
    }

    // What a folder is when it may go: a real folder reached through the folders the scan walked,
    // on its parent's file system, holding nothing (a plan: nothing it keeps).
    std::optional<FolderFacts> removable(OpenedFolders& walked, const NativePath& folder,
                                         const std::unordered_set<NativePath>& going) {
        const FolderAt parent = walked.open(native_parent(folder));
        const FolderAt at = walked.open(folder);
        if (!parent.folder || !at.folder) {
            return std::nullopt;
        }
        const std::optional<FolderFacts> above = folder_facts(*parent.folder);
        std::optional<FolderFacts> facts = folder_facts(*at.folder);
        if (!above || !facts || facts->device != above->device) {
            return std::nullopt;  // a mount point
        }
        std::vector<NativePath> caches;
        const bool empty =
            hooks.dry_run ? holds_nothing(folder, going) : folder_is_empty(*at.folder, &caches);
        if (empty && !caches.empty()) {
            folder_caches[folder] = std::move(caches);
        }
        return empty ? facts : std::nullopt;
    }

    // Removes an empty folder by its name in its parent, held open: never through a link. rmdir
    // refuses a folder another process has put anything into meanwhile.
    bool remove_held(OpenedFolders& walked, const NativePath& folder) {
        // The system's caches it held go with it (an undo makes the folder again without them).
        if (const auto cached = folder_caches.find(folder); cached != folder_caches.end()) {
            const FolderAt at = walked.open(folder);
            for (const NativePath& cache : cached->second) {
                if (!at.folder || remove_file_in(*at.folder, cache) != 0) {
                    return false;
                }
            }
        }
        walked.forget(folder);
        sources.forget(folder);  // Windows: held folders cannot be removed
        const FolderAt parent = walked.open(native_parent(folder));
        return parent.folder && remove_folder_in(*parent.folder, native_file_name(folder)) == 0;
    }

    // Whether a folder holds nothing at all now, or (a plan) only files it moves and folders it
    // removes.
    bool holds_nothing(const NativePath& folder, const std::unordered_set<NativePath>& going) {
        Listing entries;
        if (list_entries(folder, false, entries).error != 0) {
            return false;
        }
        for (const ListedEntry& entry : entries) {
            const NativePath path = native_join(folder, entry.relative);
            const bool cache = !entry.is_dir && !entry.followed_dir &&
                               is_folder_cache(from_native(native_file_name(path)));
            const bool gone = cache || (entry.is_dir ? going.count(path) > 0
                                                     : hooks.dry_run && left.count(path) > 0);
            if (!gone) {
                return false;
            }
        }
        return true;
    }

    // Removes the folders this run made that nothing went into (a stop before their first file,
    // a copy abandoned, every file failed), innermost first; a folder anything else put a file
    // into meanwhile is not empty and stays.
    void remove_unused_folders() {
        for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) {
            remove_empty_directory(*it);
        }
    }

    // Why the run must stop before its next file; nothing while it may go on.
    std::optional<Failure> stopped_by;
    // The system's caches in the folders found empty but for them, by folder.
    std::unordered_map<NativePath, std::vector<NativePath>> folder_caches;

  private:
    bool target_ready = false;  // the target folder was there (or made) for this run
    const QList<FileItem>& files;
    const NativePath target_native;
    const bool move;
    RunJournal* const journal;
    const SortHooks& hooks;
    const QString success_text;
    std::unordered_map<QString, Folder> folders;          // references stay valid as it grows
    std::vector<NativePath> made_folders;                 // outermost first, in the order made
    std::unordered_map<NativePath, qsizetype> planned;    // a dry run's names so far: the records
    std::unordered_map<NativePath, qsizetype> claims;     // the names records are to take
    std::unordered_set<NativePath> left;                  // the sources of the files a move placed
    std::unordered_map<NativePath, qint64> folder_times;  // before the run; -1 where unknown
    std::vector<Group> groups;                            // of companions
    std::unordered_map<qsizetype, std::optional<QString>> made;  // the names templates gave
    QHash<QString, Sequence> sequences;                          // by destination folder
    std::vector<int> group_of;                                   // each record's group; -1 for none
    SourceIdentities identities;
    OpenedFolders sources;  // the folders the files are taken from, from the scanned folder down
};

}  // namespace

Result<void> check_folder_name(const QString& folder) {
#ifdef Q_OS_WIN
    const QString invalid = QStringLiteral("文件夹名称在 Windows 中无效: %1").arg(folder);
    // No QRegularExpression on worker threads: its per-thread stack made a mingw-w64 build hang
    // at exit once a worker had used it.
    for (const QString& part :
         QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part.endsWith(QLatin1Char('.')) ||
            !windows_name_problem(part).isEmpty()) {
            return Failure{FailureCode::invalid, invalid};
        }
        for (const QChar c : part) {
            if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c)) {
                return Failure{FailureCode::invalid, invalid};
            }
        }
    }
#else
    Q_UNUSED(folder);
#endif
    return {};
}

namespace {

// Which records are duplicates this run acts on: marked ones whose bytes still repeat their kept
// file's, compared before any file is touched. Nothing when stopped.
std::optional<std::vector<bool>> confirmed_duplicates(const QList<FileItem>& files,
                                                      const SortHooks& hooks) {
    std::vector<bool> confirmed(static_cast<size_t>(files.size()), false);
    if (hooks.duplicates == DuplicateChoice::sort_as_usual) {
        return confirmed;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const FileItem& item = files[i];
        if (item.duplicate_of().isEmpty() || item.left_alone != LeftAlone::no) {
            continue;
        }
        if (hooks.should_stop && hooks.should_stop()) {
            return std::nullopt;
        }
        confirmed[static_cast<size_t>(i)] =
            hooks.dry_run ||
            same_content(native_path_of(item), to_native(item.duplicate_of()), hooks.should_stop);
    }
    return confirmed;
}

}  // namespace

// The journal can go on no longer: nothing more is placed, and the run says why.
static void stop_for_journal(ClassificationResult& result, const RunJournal& journal) {
    result.stopped = true;
    result.failure = failure_of(FailureCode::record_stopped, {journal.error()});
}

ClassificationResult sort_files(const QList<FileItem>& files, const QString& target_dir,
                                SortMode mode, const ClassifyProgress& progress,
                                const SortHooks& hooks) {
    ClassificationResult result{0, 0, 0, 0, {}};
    const std::optional<std::vector<bool>> duplicates = confirmed_duplicates(files, hooks);
    if (!duplicates) {
        result.stopped = true;
        return result;
    }
    SortRun run(files, target_dir, mode == SortMode::move, hooks);
    const int total = static_cast<int>(files.size());
    result.details.reserve(total);
    int position = 0;
    // Groups grow so that one flush of the journal serves ever more files.
    for (qsizetype start = 0, group_size = 64; start < files.size() && !result.stopped;
         start += group_size, group_size = std::min<qsizetype>(group_size * 2, 16384)) {
        if (hooks.should_stop && hooks.should_stop()) {
            result.stopped = true;
            break;
        }
        std::vector<SortRun::Pending> group;
        const qsizetype end = std::min(files.size(), start + group_size);
        group.reserve(static_cast<size_t>(end - start));
        for (qsizetype i = start; i < end; ++i) {
            group.push_back(run.prepare(i, *duplicates));
        }
        if (!run.record(group)) {
            stop_for_journal(result, *hooks.journal);
            break;
        }
        for (const SortRun::Pending& pending : group) {
            if (position > start && hooks.should_stop && hooks.should_stop()) {
                result.stopped = true;
                break;
            }
            if (hooks.journal != nullptr && hooks.journal->failed()) {
                stop_for_journal(result, *hooks.journal);
                break;
            }
            if (result.stopped) {
                break;
            }
            std::optional<DetailEntry> detail = run.place(pending);
            if (!detail) {
                result.stopped = true;  // a stop during a copy: as if the file was never reached
                break;
            }
            ++position;
            if (run.stopped_by) {
                result.stopped = true;
                result.failure = failure_of(FailureCode::run_stopped, {run.stopped_by->text});
            }
            const bool skipped = outcome_of(*detail) == Outcome::skipped;
            count(result, std::move(*detail), pending.item->size);
            if (!skipped && progress) {
                progress(position, total, pending.item->name);  // a skip moved nothing
            }
        }
    }
    run.remove_unused_folders();
    if (!result.failure || result.failure->code != FailureCode::record_stopped) {
        run.remove_emptied_folders(result);
    }
    return result;
}
