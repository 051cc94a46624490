/*
 * Ties rules, scanning, sorting and run history together behind one object. An edit changes one of
 * the rule layers, calls rules_changed() and then writes the rules file; scanning and placing work
 * on a snapshot of the index made from those layers. The usual path is a scan, which can also
 * place the files, then perhaps a duplicate search, then classify_files() or plan_files(). Real
 * runs are journaled through a History that undo reads later. Long operations clear stop_requested
 * when they start and ask stopping() through a callback as they go.
 */
#include "file_classifier.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

#include "duplicates/duplicate_finder.h"
#include "history/history.h"
#include "history/journal.h"
#include "platform/console.h"
#include "rules/condition_rules.h"
#include "rules/rules.h"
#include "rules/rules_file.h"
#include "scan/destinations.h"
#include "scan/pass_over.h"
#include "scan/scanner.h"
#include "sort/sorter.h"

namespace {

// A static inside a function is built on first use, so the default can be set or read whatever the
// order in which other static objects are initialised.
QString& default_history_folder() {
    static QString folder;
    return folder;
}

QString& default_rules_file() {
    static QString path;
    return path;
}

}  // namespace

// The process-wide defaults are read once, here: set_default_history_folder() and
// set_default_rules_file() reach only objects built after the call.
FileClassifier::FileClassifier()
    : book(std::make_unique<RuleBook>(custom_rules)),
      history_folder(default_history_folder()),
      rules_path(default_rules_file().isEmpty() ? rules_file_name() : default_rules_file()) {
    load_rules();
}

void FileClassifier::set_default_rules_file(const QString& path) {
    default_rules_file() = path;
}

quint64 FileClassifier::rules_generation() const {
    return book->index().generation;
}

void FileClassifier::set_history_folder(const QString& folder) {
    history_folder = folder;
    // The next runs() call then opens a History for the new folder; a reference obtained from
    // runs() earlier is dangling from here on.
    history.reset();
}

void FileClassifier::set_run_kind(RunKind kind) {
    run_kind = kind;
}

void FileClassifier::set_default_history_folder(const QString& folder) {
    default_history_folder() = folder;
}

QString FileClassifier::history_location() const {
    return history_folder.isEmpty() ? History::default_folder() : history_folder;
}

// Creates the History on first need and keeps it, so later calls share one object and an engine
// that never asks about runs creates none.
History& FileClassifier::runs() const {
    if (!history) {
        history = std::make_unique<History>(history_location());
    }
    return *history;
}

std::optional<RunSummary> FileClassifier::last_run() const {
    return runs().latest_run();
}

std::vector<RunSummary> FileClassifier::kept_runs() const {
    return runs().kept_runs();
}

ClassificationResult FileClassifier::undo_last_run(const ClassifyProgress& progress_callback) {
    // A stop asked for during an earlier operation would otherwise end this one at once.
    stop_requested = false;
    return runs().undo_latest(progress_callback, [this] { return stopping(); });
}

std::vector<RunSummary> FileClassifier::all_runs() const {
    return runs().all_runs();
}

Result<std::vector<RunFile>> FileClassifier::run_files(const QString& journal) const {
    return runs().run_files(journal);
}

Result<ClassificationResult> FileClassifier::undo_run(const QString& journal,
                                                      const ClassifyProgress& progress_callback) {
    stop_requested = false;
    return runs().undo(journal, progress_callback, [this] { return stopping(); });
}

Result<UndoPlan> FileClassifier::plan_undo(int id) const {
    return runs().plan_undo(id);
}

Result<std::vector<UndoneRun>> FileClassifier::undo_run_id(
    int id, const std::optional<std::vector<int>>& later,
    const ClassifyProgress& progress_callback) {
    stop_requested = false;
    return runs().undo_run(id, later, progress_callback, [this] { return stopping(); });
}

FileClassifier::~FileClassifier() = default;

void FileClassifier::load_rules() {
    RuleLayers layers = read_rules_file(rules_path);
    custom_rules = std::move(layers.custom_rules);
    book->user_modified_rules = std::move(layers.user_modified_rules);
    book->deleted_categories = std::move(layers.deleted_categories);
    book->condition_rules = std::move(layers.condition_rules);
    book->date_folders = std::move(layers.date_folders);
    // Called after all five layers are in place, so that nothing derived from them mixes old and
    // new rules.
    rules_changed();
}

void FileClassifier::save_rules() {
    // Whichever layer was edited, all five are written, so the file always gets the complete
    // rules.
    const RuleLayers layers{
        CustomRuleMap(custom_rules.begin(), custom_rules.end()),
        RuleMap(book->user_modified_rules.begin(), book->user_modified_rules.end()),
        book->deleted_categories, book->condition_rules,
        DateFolderMap(book->date_folders.begin(), book->date_folders.end())};
    // The front keeps the error to be read afterwards, as its callers always did.
    const Result<void> saved = write_rules_file(rules_path, layers);
    // A success clears the text of an earlier failure. After a failure the edit still holds in
    // memory, and the editing methods return the same value as otherwise, so save_error is where a
    // caller learns of it.
    save_error = saved ? QString() : saved.error();
    if (!saved) {
        print_line(QStringLiteral("保存规则失败: %1").arg(save_error));
    }
}

void FileClassifier::save_custom_rules() {
    save_rules();
}

bool FileClassifier::edit_rule(const QString& category, const QStringList& extensions,
                               const QString& folder) {
    if (category.isEmpty() || extensions.isEmpty() || folder.isEmpty()) {
        return false;
    }
    // Extensions are stored normalised because take_extension() looks for the normalised form by
    // exact match.
    QStringList normalised;
    normalised.reserve(extensions.size());
    for (const QString& ext : extensions) {
        normalised.append(normalise_extension(ext));
    }
    // The edit lies as an override beside the built-in rule in book->rules, so
    // restore_all_categories() can undo it by clearing the overrides.
    book->user_modified_rules[category] = Rule{normalised, folder};
    rules_changed();
    save_rules();
    return true;
}

bool FileClassifier::delete_category(const QString& category) {
    // Deleting only puts the name on a list; the category's rules stay, which lets
    // restore_category() bring it back with its edits. A name already listed causes no second
    // entry and no write.
    if (!book->deleted_categories.contains(category)) {
        book->deleted_categories.append(category);
        rules_changed();
        save_rules();
    }
    return true;
}

bool FileClassifier::restore_category(const QString& category) {
    // removeAll() gives the number removed, so restoring a category that was not deleted writes
    // nothing and still returns true.
    if (book->deleted_categories.removeAll(category) > 0) {
        rules_changed();
        save_rules();
    }
    return true;
}

// Drops deletions and edits only: custom rules, condition rules and date folders stay as they are.
bool FileClassifier::restore_all_categories() {
    book->deleted_categories.clear();
    book->user_modified_rules = RuleMap();
    rules_changed();
    save_rules();
    return true;
}

bool FileClassifier::add_custom_rule(const QString& extension, const QString& folder) {
    // Brings the input to the stored form: " JPG " becomes "jpg" here and ".jpg" once the dot is
    // added below.
    QString ext = extension.toLower().trimmed();
    const QString name = folder.trimmed();
    if (ext.isEmpty() || name.isEmpty()) {
        return false;
    }
    if (!ext.startsWith(QLatin1Char('.'))) {
        ext.prepend(QLatin1Char('.'));
    }
    for (auto& [category, rule] : book->rules) {
        rule.extensions.removeAll(ext);
    }
    // operator[] creates an empty list for a new name, and the check below keeps a repeated call
    // from adding the extension twice.
    QStringList& list = custom_rules[name];
    if (!list.contains(ext)) {
        list.append(ext);
    }
    rules_changed();
    save_rules();
    return true;
}

QStringList FileClassifier::take_extension(const QString& extension, const QString& keep) {
    const QString ext = normalise_extension(extension);
    QStringList taken;
    // get_all_rules() gives a copy, so the layers can be changed inside the loop without
    // disturbing it.
    for (const auto& [name, rule] : get_all_rules()) {
        if (name == keep || !rule.extensions.contains(ext)) {
            continue;
        }
        taken.append(name);
        const auto edited = book->user_modified_rules.find(name);
        const auto built_in = book->rules.find(name);
        // An existing override is changed in place. Without one, a copy of the built-in rule less
        // the extension becomes the override: a rule with .jpg and .png that loses .png gets an
        // override with .jpg alone, and the built-in rule keeps both.
        if (edited != book->user_modified_rules.end()) {
            edited->second.extensions.removeAll(ext);
        } else if (built_in != book->rules.end() && built_in->second.extensions.contains(ext)) {
            Rule rest = built_in->second;
            rest.extensions.removeAll(ext);
            book->user_modified_rules[name] = std::move(rest);
        }
        // Looked up apart from the branches above, since one name can have a custom list as well
        // as a rule. A list left empty goes entirely.
        const auto custom = custom_rules.find(name);
        if (custom != custom_rules.end()) {
            custom->second.removeAll(ext);
            if (custom->second.isEmpty()) {
                custom_rules.erase(custom);
            }
        }
    }
    // One update and one write after the loop cover all the categories changed, and none happens
    // when nobody had the extension.
    if (!taken.isEmpty()) {
        rules_changed();
        save_rules();
    }
    return taken;
}

bool FileClassifier::remove_custom_rule(const QString& extension) {
    const QString ext = normalise_extension(extension);
    bool found = false;
    // Lists that still hold something are gathered in a new map, so emptied names drop out without
    // erasing from the map being walked.
    CustomRuleMap kept;
    for (auto& [name, list] : custom_rules) {
        // The removal stands left of ||: the other way round, the first hit would short-circuit it
        // and later lists would keep the extension.
        found = list.removeAll(ext) > 0 || found;
        if (!list.isEmpty()) {
            kept.emplace(name, QStringList(list));
        }
    }
    custom_rules = std::move(kept);
    rules_changed();
    save_rules();
    return found;
}

// Every method here that changes a rule layer has to end up here, before it saves, or the book
// would go on answering from its old index.
void FileClassifier::rules_changed() {
    book->changed();
}

// The copy stays valid for the caller when a later edit replaces the index.
RuleMap FileClassifier::get_all_rules() const {
    const RuleMap& effective = book->index().effective;
    return RuleMap(effective.begin(), effective.end());
}

RuleMap FileClassifier::get_default_rules() const {
    return RuleMap(book->rules.begin(), book->rules.end());
}

QStringList FileClassifier::get_deleted_categories() const {
    return book->deleted_categories;
}

std::optional<Rule> FileClassifier::rule_if_restored(const QString& category) const {
    return book->rule_if_restored(category);
}

bool FileClassifier::is_rule_modified(const QString& category) const {
    return book->user_modified_rules.count(category) > 0;
}

std::pair<QString, QString> FileClassifier::get_file_category(const QString& file_path) const {
#ifdef Q_OS_WIN
    const qsizetype slash =
        std::max(file_path.lastIndexOf(QLatin1Char('/')), file_path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype slash = file_path.lastIndexOf(QLatin1Char('/'));
#endif
    // Only the last path component counts, so the dot in "a.b/readme" is no extension. Without a
    // separator slash is -1, and mid(0) takes the whole text.
    return book->category_of_extension(name_extension(file_path.mid(slash + 1)).toLower());
}

QList<FileItem> FileClassifier::scan_files(const QString& directory, bool deep_scan,
                                           const ScanProgress& progress_callback) {
    // This overload only lists: place_files() is not called, and the empty target leaves no target
    // folder to consider.
    return list_files(directory, deep_scan, {}, progress_callback);
}

QList<FileItem> FileClassifier::list_files(const QString& directory, bool deep,
                                           const QString& target, const ScanProgress& progress) {
    stop_requested = false;
    // Reset before the scan, because scan_files() reads the error afterwards to decide whether to
    // place the files.
    scan_report = {};
    // Milliseconds times 1,000,000 give nanoseconds, the unit place_files() passes on as the
    // present time.
    scan_started_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
    QStringList own = program_folders();
    own.append(history_location());
    // Holding the snapshot keeps this index alive until the scan ends, even if the rules change
    // meanwhile.
    const std::shared_ptr<const RuleIndex> rules = book->snapshot();
    QStringList made;
    // Finding these folders means reading the journal of every kept run, so it is done only for a
    // deep scan whose rules call for it.
    if (deep && PassOver::needs_made_folders(*rules)) {
        made = folders_runs_made();
    }
    const PassOver pass_over(directory, own, target, *rules, made);
    return scan_folder(
        directory, deep, *book, pass_over, progress, [this] { return stopping(); }, scan_report);
}

// The folders the kept runs made, as their journals say.
QStringList FileClassifier::folders_runs_made() const {
    QStringList made;
    for (const RunSummary& run : kept_runs()) {
        // A journal that cannot be read adds no folders, and the others still count.
        if (const std::optional<JournalContents> journal = read_journal(run.journal, true)) {
            for (const NativePath& folder : journal->folders) {
                made.append(from_native(folder));
            }
        }
    }
    return made;
}

QList<FileItem> FileClassifier::scan_files(const QString& directory, const ScanOptions& options,
                                           const ScanProgress& progress_callback,
                                           const RecogniseNotice& recognising) {
    QList<FileItem> files = list_files(directory, options.deep, options.target, progress_callback);
    // After a stop or an error the list comes back unplaced, so a caller has to check for both
    // before using the destinations.
    if (!stopping() && scan_report.error.isEmpty()) {
        place_files(files, directory, options, recognising);
    }
    return files;
}

bool FileClassifier::place_files(QList<FileItem>& files, const QString& directory,
                                 const ScanOptions& options, const RecogniseNotice& recognising) {
    // Ages count from the moment the scan started, not from when each file is reached.
    const qint64 now_ns = scan_started_ns;
    const auto should_stop = [this] { return stopping(); };
    const std::shared_ptr<const RuleIndex> index = book->snapshot();
    // The notice comes before recognition starts and only when there is something to recognise,
    // with the number of files concerned.
    if (const int unknown = unrecognised_count(files, *index); unknown > 0) {
        if (recognising) {
            recognising(unknown);
        }
        recognise_types(files, *index, should_stop);
    }
    // Recognition comes first because the destinations are chosen from its results. keep_folders
    // counts only with a deep scan: in a shallow one there are no subfolders to keep.
    choose_destinations(files, *index, {directory, options.keep_folders && options.deep, now_ns},
                        should_stop);
    // False means stopped, and then some files may have no destination yet.
    return !stopping();
}

bool FileClassifier::rules_need_rescan(const QList<FileItem>& files) const {
    // Either side is enough: rules that look beyond the extension, or a file in the list whose
    // kind is already known.
    return rules_look_beyond_extension(book->index()) ||
           std::any_of(files.begin(), files.end(),
                       [](const FileItem& item) { return item.kind != FileKind::unknown; });
}

ConditionRules FileClassifier::get_condition_rules() const {
    return book->condition_rules;
}

void FileClassifier::set_condition_rules(const ConditionRules& rules) {
    book->condition_rules = rules;
    rules_changed();
    save_rules();
}

QString FileClassifier::condition_rule_problem(const ConditionRule& rule) {
    // The leading :: reaches the free function; without it the method would call itself without
    // end.
    return ::condition_rule_problem(rule);
}

DateFolders FileClassifier::get_date_folders(const QString& category) const {
    const auto found = book->date_folders.find(category);
    // A category without an entry counts as none, which is why set_date_folders() erases the entry
    // instead of storing that value.
    return found == book->date_folders.end() ? DateFolders::none : found->second;
}

DateFolderMap FileClassifier::get_all_date_folders() const {
    return DateFolderMap(book->date_folders.begin(), book->date_folders.end());
}

void FileClassifier::set_date_folders(const QString& category, DateFolders spread) {
    if (spread == DateFolders::none) {
        book->date_folders.erase(category);
    } else {
        book->date_folders[category] = spread;
    }
    rules_changed();
    save_rules();
}

ClassificationResult FileClassifier::classify_files(const QList<FileItem>& files,
                                                    const QString& target_dir, const QString& mode,
                                                    const ClassifyProgress& progress_callback) {
    // The overloads taking a mode text hand on to one another down to the one taking RunOptions,
    // which does the work.
    return classify_files(files, target_dir, mode, progress_callback, {});
}

ClassificationResult FileClassifier::classify_files(const QList<FileItem>& files,
                                                    const QString& target_dir, const QString& mode,
                                                    const ClassifyProgress& progress_callback,
                                                    const ByteProgress& byte_callback) {
    return classify_files(files, NativePath(), target_dir, mode, progress_callback, byte_callback);
}

namespace {

SortMode sort_mode_of(const QString& mode) {
    // Any text but "move" means copy, so an unknown mode leaves the source files where they are.
    return mode == QStringLiteral("move") ? SortMode::move : SortMode::copy;
}

}  // namespace

bool FileClassifier::find_duplicates(QList<FileItem>& files, const QString& target_dir,
                                     const ScanProgress& progress_callback) {
    return find_duplicates(files, NativePath(), target_dir, progress_callback);
}

bool FileClassifier::find_duplicates(QList<FileItem>& files, const NativePath& target,
                                     const QString& target_text,
                                     const ScanProgress& progress_callback) {
    stop_requested = false;
    DuplicateSearch search;
    // The native path wins when both are given, and the text is converted only in its absence.
    // With neither, search.target stays empty and the records are compared only with each other.
    if (!target.empty() || !target_text.isEmpty()) {
        search.target = absolute_native(target.empty() ? to_native(target_text) : target);
    }
    search.should_stop = [this] { return stopping(); };
    search.progress = progress_callback;
    // The :: is needed because the methods of the same name hide the free function.
    return ::find_duplicates(files, search);
}

ClassificationResult FileClassifier::classify_files(const QList<FileItem>& files,
                                                    const NativePath& target,
                                                    const QString& target_dir, const QString& mode,
                                                    const ClassifyProgress& progress_callback,
                                                    const ByteProgress& byte_callback) {
    return classify_files(files, target, target_dir, RunOptions{sort_mode_of(mode)},
                          progress_callback, byte_callback);
}

ClassificationResult FileClassifier::classify_files(const QList<FileItem>& files,
                                                    const NativePath& target,
                                                    const QString& target_dir,
                                                    const RunOptions& options,
                                                    const ClassifyProgress& progress_callback,
                                                    const ByteProgress& byte_callback) {
    stop_requested = false;
    const SortMode sort_mode = options.mode;
    std::unique_ptr<RunJournal> journal;
    unjournaled = false;
    // An empty list starts no run, so the journal stays null and the history gets no entry for it.
    if (!files.isEmpty()) {
        Result<std::unique_ptr<RunJournal>> started =
            runs().begin_run(options, common_folder(files), target_dir, run_kind, target);
        // No file is moved or copied that the journal does not cover: an undo must always
        // reach it.
        if (!started) {
            unjournaled = true;
            // A refusal has zero in every count, as a run without files would, so callers tell it
            // apart by not_recorded.
            ClassificationResult refused{0, 0, 0, 0, {}};
            // A failure without a text gets a general one, so not_recorded is never empty after a
            // refusal.
            refused.not_recorded =
                started.error().isEmpty() ? QStringLiteral("无法写入记录文件") : started.error();
            return refused;
        }
        journal = std::move(*started);
    }
    SortHooks hooks;
    hooks.should_stop = [this] { return stopping(); };
    // Only lent to the sorter: the journal stays owned here until end_run() takes it over, after
    // sort_files() has returned.
    hooks.journal = journal.get();
    hooks.byte_progress = byte_callback;
    hooks.target_native = target;
    hooks.duplicates = options.duplicates;
    hooks.clash = options.clash;
    ClassificationResult result =
        sort_files(files, target_dir, sort_mode, progress_callback, hooks);
    if (journal) {
        // The path is copied first, because the journal pointer is null once it has been moved
        // into end_run().
        const QString kept = journal->path();
        runs().end_run(std::move(journal), result.stopped);
        // The result names a journal and a run number only if the file still exists after
        // end_run(); otherwise there is nothing for the caller to refer to.
        if (QFileInfo::exists(kept)) {
            result.journal = kept;
            result.run_id = runs().last_started_id();
        }
    }
    return result;
}

ClassificationResult FileClassifier::plan_files(const QList<FileItem>& files,
                                                const QString& target_dir,
                                                const QString& mode) const {
    return plan_files(files, NativePath(), target_dir, mode);
}

ClassificationResult FileClassifier::plan_files(const QList<FileItem>& files,
                                                const NativePath& target, const QString& target_dir,
                                                const QString& mode) const {
    return plan_files(files, target, target_dir, RunOptions{sort_mode_of(mode)});
}

ClassificationResult FileClassifier::plan_files(const QList<FileItem>& files,
                                                const NativePath& target, const QString& target_dir,
                                                const RunOptions& options) const {
    // The plan goes through the same sort_files() as a real run, so both follow the same target,
    // duplicate and clash settings. No journal and no stop callback are set: a plan records
    // nothing, and request_stop() does not end it.
    SortHooks hooks;
    hooks.dry_run = true;
    hooks.target_native = target;
    hooks.duplicates = options.duplicates;
    hooks.clash = options.clash;
    return sort_files(files, target_dir, options.mode, {}, hooks);
}

QString FileClassifier::format_size(double size_bytes) {
    return size_text(size_bytes);
}

CategoryCounts FileClassifier::get_file_count_by_category(const QList<FileItem>& files) {
    CategoryCounts counts;
    for (const FileItem& item : files) {
        // A category met for the first time starts at 0. The map keeps insertion order, so files
        // of A, B and A give A 2, then B 1; a category without files is absent.
        ++counts[item.category];
    }
    return counts;
}

qint64 FileClassifier::get_total_size(const QList<FileItem>& files) {
    // Summed in 64 bits, as an int would overflow at 2 GiB.
    qint64 total = 0;
    for (const FileItem& item : files) {
        total += item.size;
    }
    return total;
}
