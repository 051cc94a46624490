#include "history/history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <vector>

#include "history/journal.h"
#include "history/run_numbers.h"
#include "history/undo.h"
#include "platform/app_folders.h"
#include "scan/dir_listing.h"

namespace {

// "run-{UTC yyyyMMddTHHmmsszzzZ}-{sequence}.jsonl": the name's order is the runs' order.
constexpr int STAMP_LENGTH = 19;

// Matched by hand rather than by QDir's name filters: those match through QRegularExpression,
// whose per-thread stack made a mingw-w64 build hang at exit once a worker thread had used it.
// The journals of runs ("run-") or of runs undone whole ("undone-"), newest first.
QStringList journals_newest_first(const QString& folder,
                                  QLatin1String prefix = QLatin1String("run-")) {
    // Folders are left out by followed_dir. Names with the same prefix differ first in their
    // stamp, so a descending text sort puts the newest run first; an empty listing gives an empty
    // list.
    Listing entries;
    list_entries(to_native(folder), false, entries);
    QStringList names;
    for (const ListedEntry& entry : entries) {
        const QString name = from_native(entry.relative);
        if (!entry.followed_dir && name.startsWith(prefix) &&
            name.endsWith(QLatin1String(".jsonl"))) {
            names.append(name);
        }
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

// The part of a journal's name that orders the runs: after its prefix.
QStringView run_stamp(const QString& name) {
    // "run-X.jsonl" and "undone-X.jsonl" both give "X.jsonl", so journals of both kinds can be
    // compared with each other and a run keeps its place in the order under either prefix.
    return QStringView(name).mid(name.indexOf(QLatin1Char('-')) + 1);
}

// UTC in fixed width makes text order equal time order. Local time would repeat an hour when
// summer time ends and could put a newer run before an older one.
QString stamp_of(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

// Four padded digits keep the text order right among runs with the same stamp: 0009 sorts before
// 0010.
QString journal_name(const QString& stamp, int sequence) {
    return QStringLiteral("run-%1-%2.jsonl").arg(stamp).arg(sequence, 4, 10, QLatin1Char('0'));
}

// A clock set back (or a stamp from another machine's clock) must not put the new run before
// the newest one: the new name never sorts before it.
std::pair<QString, int> next_name_after(const QString& newest, const QString& now) {
    // The stamp follows the four characters of "run-". With the newest journal at
    // "run-20240105T100000000Z-0002.jsonl" and the clock at 20240105T095900000Z, the answer is the
    // old stamp with sequence 3; a minute past ten it would be the clock's stamp with 0.
    const QString stamp = newest.mid(4, STAMP_LENGTH);
    // The size test comes first because at() needs a valid index. An empty name, or one in another
    // format, fails here and the new run simply takes the current time and sequence 0.
    const bool ours = newest.size() > 4 + STAMP_LENGTH + 1 && stamp.endsWith(QLatin1Char('Z')) &&
                      newest.at(4 + STAMP_LENGTH) == QLatin1Char('-');
    if (!ours || stamp < now) {
        return {now, 0};
    }
    return {stamp, newest.mid(4 + STAMP_LENGTH + 1).section(QLatin1Char('.'), 0, 0).toInt() + 1};
}

// What the journals say of the numbers given so far. Journals from before numbers are read
// whole for the number noted in them, unless known gives it.
RunNumbers::Survey survey(const QString& folder, const QHash<QString, int>* known) {
    QStringList names = journals_newest_first(folder);
    names += journals_newest_first(folder, QLatin1String("undone-"));
    RunNumbers::Survey found;
    for (const QString& name : std::as_const(names)) {
        const QString path = folder + '/' + name;
        const std::optional<JournalHeader> header = read_journal_header(path);
        if (!header) {
            continue;
        }
        if (header->id > 0) {
            found.highest = std::max(found.highest, header->id);
            continue;
        }
        const QString stamp = run_stamp(name).toString();
        if (known != nullptr && known->contains(stamp)) {
            continue;
        }
        const std::optional<JournalContents> whole = read_journal(path, false);
        if (whole && whole->header.noted_id > 0) {
            found.noted.insert(stamp, whole->header.noted_id);
            found.highest = std::max(found.highest, whole->header.noted_id);
        } else {
            found.unnumbered.append(stamp);
        }
    }
    std::sort(found.unnumbered.begin(), found.unnumbered.end());
    return found;
}

// The journals of a history folder as its numbers see them.
RunNumbers::Journals numbered_journals(const QString& folder) {
    return {[folder](const QHash<QString, int>* known) { return survey(folder, known); },
            [folder](const QString& stamp, int id) {
                for (const char* prefix : {"run-", "undone-"}) {
                    const QString path = folder + '/' + QLatin1String(prefix) + stamp;
                    if (QFile::exists(path)) {
                        return note_run_number(path, id);
                    }
                }
                return true;  // gone: nothing to note it in
            }};
}

}  // namespace

History::History(QString folder)
    : folder(std::move(folder)), clock([] { return QDateTime::currentDateTimeUtc(); }) {}

namespace {

QString& chosen_default_folder() {
    static QString folder;
    return folder;
}

}  // namespace

QString History::default_folder() {
    const QString& chosen = chosen_default_folder();
    return chosen.isEmpty() ? data_folder() + QStringLiteral("/history") : chosen;
}

void History::set_default_folder(const QString& folder) {
    chosen_default_folder() = folder;
}

Result<std::unique_ptr<RunJournal>> History::begin_run(const RunOptions& options,
                                                       const NativePath& source_dir,
                                                       const QString& target_dir, RunKind kind,
                                                       const NativePath& target_native) {
    if (!QDir().mkpath(folder)) {
        return Failure{
            FailureCode::not_written,
            QStringLiteral("无法创建记录文件夹 %1").arg(QDir::toNativeSeparators(folder))};
    }
    const std::optional<int> id = RunNumbers(folder).take(numbered_journals(folder));
    if (!id) {
        return Failure{FailureCode::not_written,
                       QStringLiteral("无法为本次整理编号：记录文件夹 %1 无法写入")
                           .arg(QDir::toNativeSeparators(folder))};
    }
    const QStringList old = journals_newest_first(folder);
    JournalHeader header;
    header.id = *id;
    header.started = clock();
    header.move = options.mode == SortMode::move;
    header.clash = options.clash;
    header.renames = options.renames;
    header.kind = kind;
    header.source_dir = source_dir;
    header.target_dir =
        absolute_native(target_native.empty() ? to_native(target_dir) : target_native);
    header.target_text = target_dir;
    auto [stamp, sequence] =
        next_name_after(old.isEmpty() ? QString() : old.first(), stamp_of(header.started));
    // Another process may take the same name at the same moment: the next number then.
    for (int attempt = 0; attempt < 100; ++attempt, ++sequence) {
        const QString path = folder + QLatin1Char('/') + journal_name(stamp, sequence);
        if (QFile::exists(path)) {
            continue;
        }
        Result<std::unique_ptr<RunJournal>> journal = start_journal(path, header);
        if (journal) {
            const std::lock_guard lock(cache);
            started_kind = kind;
            last_started = RunSummary{(*journal)->path(),
                                      header.started,
                                      header.move,
                                      0,
                                      target_dir,
                                      kind,
                                      QDir::fromNativeSeparators(from_native(source_dir))};
            last_started->id = header.id;
            last_started->renamed = header.renames;
            return journal;
        }
        if (!QFile::exists(path)) {  // not another process's journal of that name: a failure
            return journal;
        }
    }
    return Failure{FailureCode::not_written, QStringLiteral("记录文件名已被占用")};
}

// Adds up the files that are surely placed and not yet undone. Entries with an unknown outcome are
// left out, and a journal that cannot be read gives 0.
qint64 run_size(const RunSummary& run) {
    const std::optional<JournalContents> contents = read_journal(run.journal);
    qint64 total = 0;
    if (contents) {
        for (const JournalEntry& entry : contents->entries) {
            if (entry.outcome == EntryOutcome::placed && !entry.resolved) {
                total += entry.source_identity.size;
            }
        }
    }
    return total;
}

// Relies on the list being newest first: it counts upwards and removes what comes after the limit.
// Runs of the window and of the command line share one count.
void History::trim(const QStringList& newest_first, RunKind kind) const {
    // Only runs of the new run's own kind make room for it: the watched folders' runs and the
    // others are kept apart. The new run is among them.
    const bool watch = kind == RunKind::watch;
    int kept = 0;
    const QDateTime watch_limit = clock().addDays(-KEPT_WATCH_DAYS);
    for (const QString& name : newest_first) {
        const QString path = folder + QLatin1Char('/') + name;
        // A journal without a readable first line counts as the window's: another process may
        // have made it a moment ago and not written its header yet.
        const std::optional<JournalHeader> header = read_journal_header(path);
        // A missing header makes the left side false, so such a journal is judged among the runs
        // that are not watch runs. That also ensures that header can be dereferenced in the watch
        // case below.
        if ((header && header->kind == RunKind::watch) != watch) {
            continue;
        }
        // A watch run must be both among the newest KEPT_WATCH_RUNS and young enough; the other
        // runs have no age limit.
        const bool keep = watch ? ++kept <= KEPT_WATCH_RUNS && header->started >= watch_limit
                                : ++kept <= KEPT_RUNS;
        // A journal in use stays even beyond the limit, since a run or an undo still works with
        // it. It has been counted all the same.
        if (!keep && !journal_in_use(path)) {
            QFile::remove(path);
        }
    }
    // Runs undone whole are kept for the list as long as as many runs are.
    const QStringList undone = journals_newest_first(folder, QLatin1String("undone-"));
    for (qsizetype i = KEPT_RUNS; i < undone.size(); ++i) {
        QFile::remove(folder + QLatin1Char('/') + undone[i]);
    }
}

void History::end_run(std::unique_ptr<RunJournal> journal, bool stopped) {
    journal->finish(stopped);
    std::unique_lock lock(cache);
    const bool whole =
        !journal->failed() && last_started && last_started->journal == journal->path();
    RunSummary summary = whole ? *last_started : RunSummary{};
    const RunKind kind = started_kind;
    last_ended.reset();
    lock.unlock();
    summary.file_count = journal->placed();
    summary.placed_count = journal->placed();
    summary.removed_folders = journal->removed_folders();
    const QString path = journal->path();
    const bool placed_nothing = journal->placed() == 0 && !journal->failed();
    journal.reset();  // the file is cut to what was written
    if (placed_nothing) {
        // A run that placed no file has nothing to undo: it keeps no room in the history, and
        // takes none from the runs kept.
        QFile::remove(path);
        return;
    }
    trim(journals_newest_first(folder), kind);
    const QFileInfo info(summary.journal);
    if (whole && info.exists()) {
        const std::lock_guard relock(cache);
        last_ended = Known{summary, info.size(), info.lastModified()};
    }
}

// The summary the reader would give, where this engine wrote the journal and nobody changed it.
std::optional<RunSummary> History::known_summary(const QString& path) const {
    std::optional<Known> known;
    {
        const std::lock_guard lock(cache);
        known = last_ended;
    }
    if (!known || known->summary.journal != path) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (info.size() != known->size || info.lastModified() != known->modified) {
        return std::nullopt;
    }
    return known->summary;
}

// An undone run is told by its journal standing under the retired name alone. If the original name
// still exists the run is not undone whole; if neither exists the journal was removed, which says
// nothing about an undo.
bool run_undone(const QString& journal) {
    const QString retired = retired_journal_path(journal);
    return !retired.isEmpty() && !QFile::exists(journal) && QFile::exists(retired);
}

// Gives the journals newest first, each with its number. Both the lists and the lookup by number
// rest on this order and on the numbers filled in here.
std::vector<History::Listed> History::listed(bool with_undone) const {
    QStringList names = journals_newest_first(folder);
    if (with_undone) {
        names += journals_newest_first(folder, QLatin1String("undone-"));
        // Compared by stamp and not by name: by name, the prefix would decide and part runs from
        // undone runs instead of mixing them by time.
        std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return run_stamp(a) > run_stamp(b);
        });
    }
    std::vector<Listed> journals;
    journals.reserve(static_cast<size_t>(names.size()));
    for (QString& name : names) {
        // The header is read before the name is moved into the list; after the move, name must not
        // be used. An id of 0 stands for a journal without a number or without a readable header.
        const std::optional<JournalHeader> header = read_journal_header(path_of(name));
        journals.push_back({std::move(name), header ? header->id : 0});
    }
    number_earlier(journals);
    return journals;
}

void History::number_earlier(std::vector<Listed>& journals) const {
    QStringList wanted;
    for (const Listed& journal : journals) {
        if (journal.id == 0) {
            wanted.append(run_stamp(journal.name).toString());
        }
    }
    if (wanted.isEmpty()) {
        return;
    }
    const QHash<QString, int> earlier =
        RunNumbers(folder).earlier(wanted, numbered_journals(folder));
    for (Listed& journal : journals) {
        if (journal.id == 0) {
            journal.id = earlier.value(run_stamp(journal.name).toString());
        }
    }
}

// Answers nothing for a journal in use, an unreadable one, and one with no file left to undo. The
// cached summary is tried first because it spares reading the journal.
std::optional<RunSummary> History::undoable_run(const QString& name) const {
    const QString path = path_of(name);
    if (journal_in_use(path)) {
        return std::nullopt;
    }
    std::optional<RunSummary> summary = known_summary(path);
    if (!summary) {
        if (std::optional<JournalContents> journal = read_journal(path, false)) {
            summary = journal->summary;
        }
    }
    if (!summary || summary->file_count == 0) {
        return std::nullopt;
    }
    return summary;
}

// Silently passes over a run in progress and takes the next older one. newest_run is the stricter
// form that refuses instead.
std::optional<RunSummary> History::latest_run() const {
    for (const Listed& journal : listed(false)) {
        if (std::optional<RunSummary> run = undoable_run(journal.name)) {
            // The number comes from the list, since a summary read from an older journal may carry
            // none.
            run->id = journal.id;
            return run;
        }
    }
    return std::nullopt;
}

Result<std::optional<RunSummary>> History::newest_run() const {
    for (const Listed& journal : listed(false)) {
        if (journal_in_use(path_of(journal.name))) {
            return Failure{FailureCode::busy,
                           QStringLiteral("最新的整理 %1 正在进行，未撤销任何整理")
                               .arg(run_number_text(journal.id))};
        }
        if (std::optional<RunSummary> run = undoable_run(journal.name)) {
            run->id = journal.id;
            return std::optional<RunSummary>(std::move(run));
        }
    }
    return std::optional<RunSummary>();
}

std::vector<RunSummary> History::kept_runs() const {
    std::vector<RunSummary> runs;
    for (const Listed& journal : listed(false)) {
        if (std::optional<RunSummary> run = undoable_run(journal.name)) {
            run->id = journal.id;
            runs.push_back(std::move(*run));
        }
    }
    return runs;
}

// Unlike kept_runs it goes through listed_run, so runs in progress and runs with no file left to
// undo are shown as well. Unreadable journals are missing from the list.
std::vector<RunSummary> History::all_runs() const {
    std::vector<RunSummary> runs;
    for (const Listed& journal : listed()) {
        if (std::optional<RunSummary> run = listed_run(path_of(journal.name))) {
            run->id = journal.id;
            runs.push_back(std::move(*run));
        }
    }
    return runs;
}

// Compares the numbers from listed rather than those in the headers, so runs that were numbered
// afterwards are found too.
std::optional<RunSummary> History::run_by_id(int id) const {
    for (const Listed& journal : listed()) {
        if (journal.id != id) {
            continue;
        }
        // A copied or damaged journal may carry a number twice: the one that can be read counts.
        if (std::optional<RunSummary> run = listed_run(path_of(journal.name))) {
            run->id = id;
            return run;
        }
    }
    return std::nullopt;
}

// A run as the list shows it; a journal in use is read no further than its first line.
std::optional<RunSummary> History::listed_run(const QString& path) const {
    if (journal_in_use(path)) {
        const std::optional<JournalHeader> header = read_journal_header(path);
        if (!header) {
            return std::nullopt;
        }
        // The 0 is a placeholder for an unread file count and does not mean that nothing is left;
        // callers must look at the state first. The target is shown as the user gave it, or from
        // the native path where no text was kept.
        RunSummary run{
            path,
            header->started,
            header->move,
            0,
            header->target_text.isEmpty() ? from_native(header->target_dir) : header->target_text,
            header->kind,
            QDir::fromNativeSeparators(from_native(header->source_dir))};
        run.state = RunState::in_progress;
        return run;
    }
    std::optional<RunSummary> run = known_summary(path);
    if (!run) {
        if (std::optional<JournalContents> journal = read_journal(path, false)) {
            run = std::move(journal->summary);
        }
    }
    return run;
}

Result<std::vector<RunFile>> History::run_files(const QString& journal_path) const {
    const std::optional<JournalContents> journal = read_journal(journal_path, true);
    if (!journal) {
        return Failure{journal_in_use(journal_path) ? FailureCode::busy : FailureCode::unreadable,
                       journal_in_use(journal_path) ? QStringLiteral("该整理正在进行中")
                                                    : QStringLiteral("无法读取整理记录")};
    }
    std::vector<RunFile> files;
    files.reserve(journal->entries.size());
    for (const JournalEntry& entry : journal->entries) {
        const bool move = entry.moves();
        RunFile file{QDir::fromNativeSeparators(from_native(entry.source)),
                     QDir::fromNativeSeparators(from_native(entry.target())),
                     RunFile::State::placed};
        if (entry.outcome == EntryOutcome::not_placed ||
            (entry.outcome == EntryOutcome::unknown && journal->ended)) {
            file.state = RunFile::State::not_placed;
        } else if (entry.resolved) {
            file.state = move ? RunFile::State::undone : RunFile::State::copy_deleted;
            // Journals from before runs were numbered marked files an undo left alone as done
            // with too: where the run's file still stands (and, for a move, nothing came back),
            // the undo left it.
            if (journal->header.id == 0 && QFileInfo::exists(file.target) &&
                !(move && QFileInfo::exists(file.source))) {
                file.state = move ? RunFile::State::not_undone : RunFile::State::copy_kept;
            }
        } else if (entry.left != UndoLeft::none) {
            file.state = !move && copy_kept_for(entry.left) ? RunFile::State::copy_kept
                                                            : RunFile::State::not_undone;
            file.reason = undo_left_text(entry.left, entry.left_error);
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Passes no list of allowed runs, so later runs that moved the files on are undone without asking.
// A failure gives the same zero counts as an empty history.
ClassificationResult History::undo_latest(const ClassifyProgress& progress,
                                          const std::function<bool()>& should_stop) {
    if (const std::optional<RunSummary> latest = latest_run()) {
        Result<std::vector<UndoneRun>> undone =
            undo_listed(*latest, std::nullopt, progress, should_stop);
        if (undone && !undone->empty()) {
            // The last element is the run itself, except when the undo ended early at a later run:
            // then it is the last one worked on.
            return std::move(undone->back().result);
        }
    }
    return ClassificationResult{0, 0, 0, 0, {}};
}

std::optional<Failure> History::not_undoable(const RunSummary& run) const {
    const QString number = run_number_text(run.id);
    if (run.state == RunState::in_progress) {
        return Failure{FailureCode::busy, journal_use(run.journal) == JournalUse::undoing
                                              ? QStringLiteral("%1 正在被撤销").arg(number)
                                              : QStringLiteral("%1 尚未完成").arg(number)};
    }
    if (run.state == RunState::undone || run.file_count == 0) {
        return Failure{FailureCode::done_already, QStringLiteral("%1 已被撤销").arg(number)};
    }
    return std::nullopt;
}

namespace {

// The places a run's files stand that its undo has still to deal with (of those chosen).
std::unordered_set<NativePath> places_of(const JournalContents& journal,
                                         const ChosenEntries& chosen = {}) {
    std::unordered_set<NativePath> places;
    for (size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& entry = journal.entries[i];
        if (entry.outcome != EntryOutcome::not_placed && !entry.resolved &&
            (chosen.empty() || chosen[i])) {
            places.insert(path_key(entry.target()));
        }
    }
    return places;
}

// The entries of the files given as the run placed them (with their groups); or the first path
// it placed nothing at or below. Nothing given: every entry.
Result<ChosenEntries> chosen_entries(const JournalContents& journal, const QStringList& files,
                                     int id) {
    ChosenEntries chosen;
    if (files.isEmpty()) {
        return chosen;
    }
    chosen.assign(journal.entries.size(), false);
    const QString target = from_native(journal.header.target_dir);
    for (const QString& file : files) {
        const QString given = QDir::isAbsolutePath(file) ? file : target + QLatin1Char('/') + file;
        const NativePath key = path_key(absolute_native(to_native(QDir::cleanPath(given))));
        bool found = false;
        for (size_t i = 0; i < journal.entries.size(); ++i) {
            const JournalEntry& entry = journal.entries[i];
            const NativePath placed = path_key(entry.target());
            if (entry.outcome == EntryOutcome::not_placed || entry.target().empty() ||
                (placed != key && !native_lies_below(placed, key))) {
                continue;
            }
            chosen[i] = true;
            found = true;
        }
        if (!found) {
            return Failure{FailureCode::invalid,
                           QStringLiteral("%1 未放置 %2")
                               .arg(run_number_text(id), QDir::toNativeSeparators(file))};
        }
    }
    add_companions(journal, chosen);
    return chosen;
}

// A later run's entries, by number, as a choice of its entries.
ChosenEntries chosen_of(const JournalContents& journal, const std::vector<int>& entries) {
    ChosenEntries chosen;
    if (!entries.empty()) {
        chosen.assign(journal.entries.size(), false);
        for (const int entry : entries) {
            if (entry >= 0 && static_cast<size_t>(entry) < chosen.size()) {
                chosen[static_cast<size_t>(entry)] = true;
            }
        }
    }
    return chosen;
}

// Whether a run in progress from or into these folders may move files standing at places.
bool may_reach(const JournalHeader& running, const std::unordered_set<NativePath>& places) {
    return std::any_of(places.begin(), places.end(), [&](const NativePath& place) {
        return native_lies_below(place, path_key(running.source_dir)) ||
               native_lies_below(place, path_key(running.target_dir));
    });
}

}  // namespace

Result<std::vector<LaterRun>> History::later_runs(const JournalContents& journal,
                                                  const QString& name,
                                                  const ChosenEntries& chosen) const {
    // The places this run's files stand, and those later runs moved them on to.
    std::unordered_set<NativePath> places = places_of(journal, chosen);
    std::vector<LaterRun> later;
    const QStringList names = journals_newest_first(folder);
    for (qsizetype i = names.size() - 1; i >= 0 && !places.empty(); --i) {
        if (run_stamp(names[i]) <= run_stamp(name)) {
            continue;
        }
        const QString path = path_of(names[i]);
        if (journal_use(path) == JournalUse::running) {
            const std::optional<JournalHeader> header = read_journal_header(path);
            if (header && may_reach(*header, places)) {
                return Failure{FailureCode::busy,
                               QStringLiteral("%1 尚未完成").arg(run_number_text(header->id))};
            }
            continue;
        }
        const std::optional<JournalContents> next = read_journal(path, true);
        if (!next) {
            continue;
        }
        int moved = 0;
        ChosenEntries reached(next->entries.size(), false);
        for (size_t i = 0; i < next->entries.size(); ++i) {
            const JournalEntry& entry = next->entries[i];
            if (entry.outcome == EntryOutcome::not_placed || entry.resolved) {
                continue;
            }
            // A move took one of the files on; or a run (a copy too) placed a file where this
            // one had placed its own, which its undo has to take away first.
            if (entry.moves() && places.count(path_key(entry.source))) {
                ++moved;
                places.insert(path_key(entry.target()));
                reached[i] = true;
            } else if (places.count(path_key(entry.target()))) {
                ++moved;
                reached[i] = true;
            }
        }
        if (moved == 0) {
            continue;
        }
        LaterRun run{next->header.id, moved, path, next->header.move};
        if (!chosen.empty()) {
            // Chosen files: that run's undo takes back those it moved on, with their groups.
            add_companions(*next, reached);
            for (size_t i = 0; i < reached.size(); ++i) {
                if (reached[i]) {
                    run.entries.push_back(static_cast<int>(i));
                    if (next->entries[i].moves()) {
                        places.insert(path_key(next->entries[i].target()));
                    }
                }
            }
        }
        later.insert(later.begin(), std::move(run));
    }
    if (std::any_of(later.begin(), later.end(), [](const LaterRun& run) { return run.id == 0; })) {
        std::vector<Listed> journals = listed();
        for (LaterRun& run : later) {
            for (const Listed& listed_journal : journals) {
                if (path_of(listed_journal.name) == run.journal) {
                    run.id = listed_journal.id;
                }
            }
        }
    }
    return later;
}

Result<UndoPlan> History::plan_undo(int id, const QStringList& files) const {
    const std::optional<RunSummary> run = run_by_id(id);
    if (!run) {
        return Failure{FailureCode::not_found,
                       QStringLiteral("找不到整理 %1").arg(run_number_text(id))};
    }
    if (std::optional<Failure> why = not_undoable(*run)) {
        return std::move(*why);
    }
    const std::optional<JournalContents> journal = read_journal(run->journal, true);
    if (!journal) {
        return Failure{FailureCode::unreadable, QStringLiteral("无法读取整理记录")};
    }
    const Result<ChosenEntries> chosen = chosen_entries(*journal, files, id);
    if (!chosen) {
        return chosen.failure();
    }
    const QString name = QFileInfo(run->journal).fileName();
    Result<std::vector<LaterRun>> later = later_runs(*journal, name, *chosen);
    if (!later) {
        return later.failure();
    }
    UndoPlan plan;
    plan.run = *run;
    plan.later = std::move(*later);
    // The later runs' undos come first, newest first: what they bring back, and what they
    // cannot, decides what this one finds.
    Foreseen foreseen;
    for (LaterRun& next : plan.later) {
        if (const std::optional<JournalContents> contents = read_journal(next.journal, true)) {
            const UndoLook first = look_at_undo(
                *contents, foreseen, returned_to(*contents, QFileInfo(next.journal).fileName()),
                chosen_of(*contents, next.entries));
            next.ready = first.ready;
            next.blocked = static_cast<int>(first.blocked.size());
        }
    }
    UndoLook look = look_at_undo(*journal, foreseen, returned_to(*journal, name), *chosen);
    plan.ready = look.ready;
    plan.blocked = std::move(look.blocked);
    return plan;
}

Result<std::vector<UndoneRun>> History::undo_run(int id,
                                                 const std::optional<std::vector<int>>& allowed,
                                                 const ClassifyProgress& progress,
                                                 const std::function<bool()>& should_stop,
                                                 const QStringList& files) {
    const std::optional<RunSummary> run = run_by_id(id);
    if (!run) {
        return Failure{FailureCode::not_found,
                       QStringLiteral("找不到整理 %1").arg(run_number_text(id))};
    }
    return undo_listed(*run, allowed, progress, should_stop, files);
}

Result<std::vector<UndoneRun>> History::undo_listed(const RunSummary& run,
                                                    const std::optional<std::vector<int>>& allowed,
                                                    const ClassifyProgress& progress,
                                                    const std::function<bool()>& should_stop,
                                                    const QStringList& files) {
    const int id = run.id;
    if (std::optional<Failure> why = not_undoable(run)) {
        return std::move(*why);
    }
    // The run's journal is held from here on and read once: nobody else undoes it meanwhile.
    std::unique_ptr<UndoSession> session =
        journal_in_use(run.journal) ? nullptr : UndoSession::open(run.journal);
    if (!session) {
        return Failure{QFile::exists(run.journal) ? FailureCode::busy : FailureCode::done_already,
                       QFile::exists(run.journal)
                           ? QStringLiteral("%1 正在进行或正在被撤销").arg(run_number_text(id))
                           : QStringLiteral("%1 已被撤销").arg(run_number_text(id))};
    }
    const std::optional<JournalContents> journal = read_journal(run.journal, true);
    if (!journal) {
        return Failure{FailureCode::unreadable, QStringLiteral("无法读取整理记录")};
    }
    if (journal->summary.file_count == 0) {
        return Failure{FailureCode::done_already,
                       QStringLiteral("%1 已被撤销").arg(run_number_text(id))};
    }
    const Result<ChosenEntries> chosen = chosen_entries(*journal, files, id);
    if (!chosen) {
        return chosen.failure();
    }
    const QString name = QFileInfo(run.journal).fileName();
    const Result<std::vector<LaterRun>> found = later_runs(*journal, name, *chosen);
    if (!found) {
        return found.failure();
    }
    const std::vector<LaterRun>& later = *found;
    std::vector<int> later_ids;
    for (const LaterRun& next : later) {
        later_ids.push_back(next.id);
    }
    if (allowed && *allowed != later_ids) {
        QStringList named;
        for (const LaterRun& next : later) {
            named.append(later_run_text(next));
        }
        return Failure{
            FailureCode::later_runs,
            named.isEmpty()
                ? QStringLiteral("%1 之后的整理已有变化，请重新撤销").arg(run_number_text(id))
                : named.join(QStringLiteral("；"))};
    }
    std::vector<UndoneRun> undone;
    for (const LaterRun& next : later) {
        const std::optional<RunSummary> before = listed_run(next.journal);
        Result<ClassificationResult> result =
            undo_one(next.journal, progress, should_stop, next.entries);
        if (!result) {
            if (undone.empty()) {
                return Failure{result.code(), QStringLiteral("%1：%2").arg(run_number_text(next.id),
                                                                           result.error())};
            }
            return undone;  // what was undone is told; the rest is left for another try
        }
        UndoneRun done{before.value_or(RunSummary{}), std::move(*result)};
        done.run.id = next.id;
        const bool stopped = done.result.stopped;
        undone.push_back(std::move(done));
        if (stopped) {
            return undone;
        }
    }
    UndoneRun done{journal->summary, ::undo_run(*journal, *session, progress, should_stop,
                                                returned_to(*journal, name), *chosen)};
    done.run.id = id;
    undone.push_back(std::move(done));
    return undone;
}

Result<ClassificationResult> History::undo(const QString& journal_path,
                                           const ClassifyProgress& progress,
                                           const std::function<bool()>& should_stop) {
    const QString name = QFileInfo(journal_path).fileName();
    for (const Listed& journal : listed(false)) {
        std::optional<RunSummary> run =
            journal.name == name ? listed_run(path_of(journal.name)) : std::nullopt;
        if (!run) {
            continue;
        }
        run->id = journal.id;
        Result<std::vector<UndoneRun>> undone =
            undo_listed(*run, std::vector<int>{}, progress, should_stop);
        if (!undone) {
            return undone.failure();
        }
        return std::move(undone->back().result);
    }
    return undo_one(journal_path, progress, should_stop);
}

Result<ClassificationResult> History::undo_one(const QString& journal_path,
                                               const ClassifyProgress& progress,
                                               const std::function<bool()>& should_stop,
                                               const std::vector<int>& entries) {
    std::unique_ptr<UndoSession> session =
        journal_in_use(journal_path) ? nullptr : UndoSession::open(journal_path);
    if (!session) {
        return Failure{QFile::exists(journal_path) ? FailureCode::busy : FailureCode::not_found,
                       QFile::exists(journal_path) ? QStringLiteral("该整理正在进行或正在被撤销")
                                                   : QStringLiteral("该整理记录已不存在")};
    }
    const std::optional<JournalContents> journal = read_journal(journal_path, true);
    if (!journal) {
        return Failure{FailureCode::unreadable, QStringLiteral("无法读取整理记录")};
    }
    if (journal->summary.file_count == 0) {
        return Failure{FailureCode::done_already, QStringLiteral("该整理已全部撤销")};
    }
    return ::undo_run(*journal, *session, progress, should_stop,
                      returned_to(*journal, QFileInfo(journal_path).fileName()),
                      chosen_of(*journal, entries));
}

QStringList History::journal_paths() const {
    QStringList paths;
    for (const QLatin1String prefix : {QLatin1String("run-"), QLatin1String("undone-")}) {
        for (const QString& name : journals_newest_first(folder, prefix)) {
            paths.append(path_of(name));
        }
    }
    return paths;
}

ReturnedFiles History::returned_to(const JournalContents& journal, const QString& name) const {
    const std::unordered_set<NativePath> places = places_of(journal);
    QStringList names = journals_newest_first(folder);
    names += journals_newest_first(folder, QLatin1String("undone-"));
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return run_stamp(a) < run_stamp(b); });
    ReturnedFiles returned;
    for (const QString& later : std::as_const(names)) {
        if (places.empty() || run_stamp(later) <= run_stamp(name)) {
            continue;
        }
        const std::optional<JournalContents> next = read_journal(path_of(later), true);
        if (!next) {
            continue;
        }
        for (const JournalEntry& entry : next->entries) {
            if (entry.moves() && entry.back && places.count(path_key(entry.source))) {
                returned[path_key(entry.source)] = *entry.back;
            }
        }
    }
    return returned;
}
