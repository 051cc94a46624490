/*
 * Keeps one journal file per sorting run and undoes the newest one that lists files. begin_run
 * deletes the oldest journals to make room, then starts one whose name sorts by its start time;
 * latest_run and undo_latest both walk the names newest first and pass over journals that are
 * unreadable or empty. undo_latest hands the entries in reverse to one Undoer, counts its answers,
 * and after a complete walk clears leftovers and folders and deletes the journal. A stopped undo
 * returns before that cleanup, so the journal stays and the next call goes on with what is left.
 */
#include "history.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unordered_set>
#include <vector>

#include "file_ops.h"
#include "journal.h"
#include "sorter.h"

namespace {

const QString JOURNAL_PATTERN = QStringLiteral("run-*.jsonl");

// Name order stands for time order because begin_run puts a fixed-width time stamp right after
// "run-". A new name format must keep that, or the wrong run is undone and the wrong ones are
// deleted.
QStringList journals_newest_first(const QString& folder) {
    return QDir(folder).entryList({JOURNAL_PATTERN}, QDir::Files, QDir::Name | QDir::Reversed);
}

}  // namespace

History::History(QString folder) : folder(std::move(folder)) {}

QString History::default_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/history");
}

std::unique_ptr<RunJournal> History::begin_run(SortMode mode, const QString& target_dir) {
    if (!QDir().mkpath(folder)) {
        return nullptr;
    }
    // Room is made before the new journal exists: with KEPT_RUNS at 20 the names from index 19 on
    // go, which leaves 19 and the new one.
    const QStringList old = journals_newest_first(folder);
    for (qsizetype i = KEPT_RUNS - 1; i < old.size(); ++i) {
        QFile::remove(folder + QLatin1Char('/') + old[i]);
    }
    const QDateTime now = QDateTime::currentDateTime();
    QString name;
    // The empty name forces a first pass. Two runs begun in the same millisecond get "-000" and
    // "-001"; the padding to three digits keeps their name order right.
    for (int n = 0; name.isEmpty() || QFile::exists(folder + QLatin1Char('/') + name); ++n) {
        name = QStringLiteral("run-%1-%2.jsonl")
                   .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")))
                   .arg(n, 3, 10, QLatin1Char('0'));
    }
    return start_journal(folder + QLatin1Char('/') + name, mode == SortMode::move, target_dir, now);
}

namespace {

// Applies the same test as latest_run but reads the whole journal, since the undo needs the
// entries as well as the summary.
std::optional<JournalContents> latest_journal(const QString& folder) {
    for (const QString& name : journals_newest_first(folder)) {
        std::optional<JournalContents> journal = read_journal(folder + QLatin1Char('/') + name);
        if (journal && journal->summary.file_count > 0) {
            return journal;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<RunSummary> History::latest_run() const {
    for (const QString& name : journals_newest_first(folder)) {
        std::optional<RunSummary> run = read_summary(folder + QLatin1Char('/') + name);
        if (run && run->file_count > 0) {
            return run;
        }
    }
    return std::nullopt;
}

namespace {

// Puts the files of one run back, one at a time.
class Undoer {
  public:
    explicit Undoer(bool move) : move(move) {}

    // What happened to one file; an empty status when there was nothing to do (the run never
    // got to the file, or left it where it was).
    DetailEntry undo(const JournalFileEntry& entry, bool last_of_unfinished_run) {
        const QString name = from_native(native_file_name(entry.source));
        const auto skipped = [&](const QString& reason) {
            return DetailEntry{name, QStringLiteral("skipped"), reason};
        };
        qint64 size = 0;
        qint64 mtime = 0;
        // A missing target is no news in two cases: the journal is written ahead, so a killed run
        // may never have reached its last entry, and a move whose source path is taken was never
        // made or is already back.
        if (!file_status(entry.target, size, mtime)) {
            if (last_of_unfinished_run || (move && path_taken(entry.source))) {
                return {};
            }
            return skipped(QStringLiteral("文件已不在整理后的位置"));
        }
        // Both size and modification time must match the journal. Anything else is taken for an
        // edited or foreign file and is neither moved nor deleted.
        if (size != entry.size || mtime != entry.mtime) {
            if (path_taken(entry.source) && same_file(entry.source, entry.target)) {
                return {};  // already in place: the run left it there
            }
            return skipped(QStringLiteral("文件在整理后已被修改，未撤销"));
        }
        // Undoing a copy deletes it, so the original has to stand first; without that check the
        // last remaining version of the file could go.
        if (!move) {
            if (!path_taken(entry.source)) {
                return skipped(QStringLiteral("源文件已不存在，保留副本"));
            }
            // Source and target can be one file reached by two paths, such as through a link.
            // Deleting the target would then delete the original.
            if (same_file(entry.source, entry.target)) {
                return {};
            }
            const QString error = remove_file(entry.target);
            return error.isEmpty() ? DetailEntry{name, QStringLiteral("success"), {}}
                                   : DetailEntry{name, QStringLiteral("fail"), error};
        }
        // The original folder may have been removed since the run, so it is made again. One that
        // stands is remembered and not checked for the next file; a failure is not remembered, so
        // the next file tries anew.
        const NativePath parent = native_parent(entry.source);
        if (!ready_folders.count(parent)) {
            const QString made = ensure_directory(parent);
            if (!made.isEmpty()) {
                return {name, QStringLiteral("fail"), made};
            }
            ready_folders.insert(parent);
        }
        // The rename back never replaces: a taken original path answers "exists".
        FilePlacer placer(entry.target, true);
        const PlaceOutcome outcome = placer.place(entry.source);
        if (outcome.status == PlaceStatus::target_exists) {
            if (same_file(entry.source, entry.target)) {
                return {};
            }
            return skipped(QStringLiteral("原位置已有文件，未覆盖"));
        }
        if (outcome.status != PlaceStatus::done) {
            return {name, QStringLiteral("fail"), outcome.error};
        }
        return {name, QStringLiteral("success"), {}};
    }

  private:
    const bool move;
    std::unordered_set<NativePath> ready_folders;  // original folders known to stand
};

}  // namespace

ClassificationResult History::undo_latest(const FileClassifier::ClassifyProgress& progress,
                                          const std::function<bool()>& should_stop) {
    ClassificationResult result{0, 0, 0, 0, {}};
    std::optional<JournalContents> latest = latest_journal(folder);
    if (!latest) {
        return result;
    }
    const JournalContents& journal = *latest;
    UndoMarks marks(journal.summary.journal);
    Undoer undoer(journal.summary.move);
    const int total = static_cast<int>(journal.files.size());
    int position = 0;
    // Last placed first: a file the run placed over a name another file of the run had left.
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        if (should_stop && should_stop()) {
            result.stopped = true;
            break;
        }
        // Entries that are passed over count as well, so the position reported to progress can
        // jump, for example from 3 to 6 of 10, but fits the total.
        ++position;
        if (journal.undone.contains(it->line)) {
            continue;
        }
        // Only the final entry of a journal without an end can be a file the run had announced and
        // not yet handled.
        const bool last = !journal.ended && it == journal.files.rbegin();
        DetailEntry detail = undoer.undo(*it, last);
        if (detail.status.isEmpty()) {
            continue;
        }
        if (detail.status == QStringLiteral("success")) {
            ++result.success_count;
            result.total_size += it->size;
            // A copy once deleted looks like one gone away: the next undo must know.
            if (!journal.summary.move) {
                marks.mark(it->line);
            }
        } else if (detail.status == QStringLiteral("fail")) {
            ++result.fail_count;
        } else {
            ++result.skipped_count;
        }
        result.details.append(detail);
        if (progress) {
            progress(position, total, detail.file);
        }
    }
    if (result.stopped) {
        return result;
    }
    // A run killed in the middle of a copy left it under a hidden name.
    if (!journal.ended && journal.temporary_prefix.size() > 10) {
        // A set, so that a folder which received many files is searched once.
        std::unordered_set<NativePath> folders;
        for (const JournalFileEntry& entry : journal.files) {
            folders.insert(native_parent(entry.target));
        }
        for (const NativePath& target_folder : folders) {
            remove_leftovers(target_folder, journal.temporary_prefix);
        }
    }
    // Reverse of the recorded order, so a folder noted after its parent is removed before it.
    // Folders that still hold something stay.
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        remove_empty_directory(*it);
    }
    marks.close();  // Windows removes no open file
    QFile::remove(journal.summary.journal);
    return result;
}
