#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "model/classification_result.h"
#include "model/condition_rule.h"
#include "model/detail_entry.h"
#include "model/duplicates.h"
#include "model/file_item.h"
#include "model/progress.h"
#include "model/result.h"
#include "model/rule.h"
#include "model/run_file.h"
#include "model/run_options.h"
#include "model/run_summary.h"
#include "model/scan_options.h"
#include "model/scan_report.h"
#include "model/undo_plan.h"
#include "model/undone_run.h"
#include "platform/native_path.h"
#include "platform/size_text.h"
#include "rules/builtin_rules.h"
#include "rules/extension.h"

class History;
class RuleBook;
enum class RunKind;
struct RunSummary;

// The classification engine: the category rules with the user's layers over the built-in table,
// their persistence in user_rules.json, scanning a folder into records and sorting the records
// into category folders. Synchronous: one scan, run or undo at a time, on any one thread, while
// the thread that made the engine may go on changing the rules (a scan sees each change from
// the next file on) and may ask for a stop.
class FileClassifier {
  public:
    using ScanProgress = ::ScanProgress;
    using ClassifyProgress = ::ClassifyProgress;
    using ByteProgress = ::ByteProgress;

    // Reads user_rules.json from the current working directory, or from the default rules file
    // when one is set.
    FileClassifier();
    ~FileClassifier();
    FileClassifier(const FileClassifier&) = delete;
    FileClassifier& operator=(const FileClassifier&) = delete;

    void load_rules();
    void save_rules();
    void save_custom_rules();

    bool edit_rule(const QString& category, const QStringList& extensions, const QString& folder);
    bool delete_category(const QString& category);
    bool restore_category(const QString& category);
    bool restore_all_categories();
    bool add_custom_rule(const QString& extension, const QString& folder);
    bool remove_custom_rule(const QString& extension);
    // Takes an extension out of every category but keep (from its edited or built-in rule and
    // from the custom layer), saved like any edit, so that keep alone holds it. Gives the
    // categories it was taken from.
    QStringList take_extension(const QString& extension, const QString& keep);

    // The effective rule set: built-in categories, user-defined ones, then custom-layer names,
    // leaving out every deleted name.
    RuleMap get_all_rules() const;
    RuleMap get_default_rules() const;
    QStringList get_deleted_categories() const;
    // The rule a deleted category would have in the effective set once restored; nothing when
    // no layer holds the name.
    std::optional<Rule> rule_if_restored(const QString& category) const;
    bool is_rule_modified(const QString& category) const;

    // The condition rules, tried in order before any category. Replacing them saves the rules.
    ConditionRules get_condition_rules() const;
    void set_condition_rules(const ConditionRules& rules);
    // Why a condition rule is ignored ("文件夹模板无效：…"); empty when it is used.
    static QString condition_rule_problem(const ConditionRule& rule);
    // How a category's files are spread over date folders (DateFolders::none when they are not).
    // Setting it saves the rules.
    DateFolders get_date_folders(const QString& category) const;
    DateFolderMap get_all_date_folders() const;
    void set_date_folders(const QString& category, DateFolders spread);

    // (category, folder) of a file by its extension; ("其他", "其他文件") when no rule matches.
    std::pair<QString, QString> get_file_category(const QString& file_path) const;

    QList<FileItem> scan_files(const QString& directory, bool deep_scan = false,
                               const ScanProgress& progress_callback = {});
    // The same with the scan's options. Files whose extension no rule lists are then recognised by
    // their content (recognising is told how many first), and each record's target folder is its
    // whole destination below the target: a condition rule's folder, date folders, kept folders.
    QList<FileItem> scan_files(const QString& directory, const ScanOptions& options,
                               const ScanProgress& progress_callback,
                               const RecogniseNotice& recognising = {});
    // What scan_files with options does after listing, for records listed without: recognises
    // their types and gives each its whole destination. Returns false when stopped.
    bool place_files(QList<FileItem>& files, const QString& directory, const ScanOptions& options,
                     const RecogniseNotice& recognising = {});
    // Marks each record whose bytes repeat another file's: another record's (the oldest of a set
    // is kept) or a file already in the record's destination folder below target_dir (none when
    // empty). Reads only files that share a size; stoppable, and false when stopped.
    bool find_duplicates(QList<FileItem>& files, const QString& target_dir,
                         const ScanProgress& progress_callback = {});
    // The same for a target folder given as the file system takes it (empty: as target_text).
    bool find_duplicates(QList<FileItem>& files, const NativePath& target,
                         const QString& target_text, const ScanProgress& progress_callback);
    // Whether a preview of records must be scanned again after a rule change, rather than
    // looked up by extension: the rules or the records depend on more than the extension.
    bool rules_need_rescan(const QList<FileItem>& files) const;
    ClassificationResult classify_files(const QList<FileItem>& files, const QString& target_dir,
                                        const QString& mode = QStringLiteral("move"),
                                        const ClassifyProgress& progress_callback = {});
    // The same, also telling the bytes of each copy as it goes. A stop asked for during a copy
    // abandons it: nothing of it is left, and the file counts as one the run never reached.
    ClassificationResult classify_files(const QList<FileItem>& files, const QString& target_dir,
                                        const QString& mode,
                                        const ClassifyProgress& progress_callback,
                                        const ByteProgress& byte_callback);
    // The same into a target folder given as the file system takes it (a name that is no valid
    // UTF-8), with target_text the text shown for it.
    ClassificationResult classify_files(const QList<FileItem>& files, const NativePath& target,
                                        const QString& target_text, const QString& mode,
                                        const ClassifyProgress& progress_callback,
                                        const ByteProgress& byte_callback);
    // The same with the run's options: its mode and what becomes of duplicates (marked by
    // find_duplicates; each confirmed byte by byte before the run touches any file).
    ClassificationResult classify_files(const QList<FileItem>& files, const NativePath& target,
                                        const QString& target_text, const RunOptions& options,
                                        const ClassifyProgress& progress_callback,
                                        const ByteProgress& byte_callback);
    // Where classify_files would put each file at this moment, clash names included (a detail's
    // placed_name), changing nothing and writing no history.
    ClassificationResult plan_files(const QList<FileItem>& files, const QString& target_dir,
                                    const QString& mode = QStringLiteral("move")) const;
    ClassificationResult plan_files(const QList<FileItem>& files, const NativePath& target,
                                    const QString& target_text, const QString& mode) const;
    ClassificationResult plan_files(const QList<FileItem>& files, const NativePath& target,
                                    const QString& target_text, const RunOptions& options) const;

    static QString format_size(double size_bytes);
    static CategoryCounts get_file_count_by_category(const QList<FileItem>& files);
    static qint64 get_total_size(const QList<FileItem>& files);

    static QString rules_file_name() { return QStringLiteral("user_rules.json"); }
    // Where every engine made afterwards keeps its rules (the program sets the user's config
    // folder); empty for rules_file_name() in the working directory.
    static void set_default_rules_file(const QString& path);
    QString rules_file() const { return rules_path; }
    // Counts every change of the effective rules, so that views made under older rules can tell.
    quint64 rules_generation() const;

    // What the last scan found besides its records.
    const ScanReport& last_scan_report() const { return scan_report; }

    // The error text of the last failed write of the rules file; empty after a good one.
    QString last_save_error() const { return save_error; }

    // Asks a scan, run or undo in progress to end after the file at hand; from a progress
    // callback or from any other thread.
    void request_stop() { stop_requested = true; }
    // The stop of the job this engine works for: unlike request_stop, which each scan, run or
    // undo forgets as it starts, it reaches every step of that job (a stop pressed between the
    // duplicate search and the run stops the run). Set on the worker before the job's steps.
    void set_job_stop(std::stop_token token) { job_stop = std::move(token); }
    // Whether the last scan or run was asked to stop.
    bool was_stopped() const { return stopping(); }

    // The history of sorting runs. Its folder is the application's own unless set before the
    // first run (tests set the default for every engine they make).
    void set_history_folder(const QString& folder);
    static void set_default_history_folder(const QString& folder);
    // The folder of the run journals this engine reads and writes.
    QString history_location() const;
    // Who the runs of this engine are made for (the window unless set): kept in their journals,
    // which the history keeps apart by it.
    void set_run_kind(RunKind kind);

    // Whether the last run could not start its journal (and so touched nothing).
    bool last_run_unjournaled() const { return unjournaled; }
    // The most recent run that can be undone, and its undo (stoppable like a run).
    std::optional<RunSummary> last_run() const;
    // Every kept run that can be undone, newest first.
    std::vector<RunSummary> kept_runs() const;
    ClassificationResult undo_last_run(const ClassifyProgress& progress_callback = {});
    // Every kept run whatever its state (undone ones and those in progress too), newest first;
    // a run's files and what became of them; and the undo of any run not in progress, by its
    // journal, with the same care as the latest's.
    std::vector<RunSummary> all_runs() const;
    Result<std::vector<RunFile>> run_files(const QString& journal) const;
    Result<ClassificationResult> undo_run(const QString& journal,
                                          const ClassifyProgress& progress_callback = {});
    // Runs by their number: what an undo of one would do now, and its undo after the later runs
    // that moved its files again (only those named in later; any where later is nothing),
    // stoppable like a run.
    Result<UndoPlan> plan_undo(int id) const;
    Result<std::vector<UndoneRun>> undo_run_id(int id, const std::optional<std::vector<int>>& later,
                                               const ClassifyProgress& progress_callback = {});

    // The custom layer: name (category and folder alike) to extensions. Callers may replace it
    // and then call save_rules.
    CustomRuleMap custom_rules;

  private:
    void rules_changed();
    QList<FileItem> list_files(const QString& directory, bool deep, const QString& target,
                               const ScanProgress& progress);
    QStringList folders_runs_made() const;

    History& runs() const;

    std::unique_ptr<RuleBook> book;  // the other layers and the lookup, over custom_rules
    mutable std::unique_ptr<History> history;
    QString history_folder;
    QString rules_path;
    QString save_error;
    ScanReport scan_report;
    qint64 scan_started_ns = 0;  // when the last scan began: the moment file ages count from
    bool stopping() const { return stop_requested || job_stop.stop_requested(); }
    std::atomic<bool> stop_requested = false;
    std::stop_token job_stop;
    bool unjournaled = false;
    RunKind run_kind{};  // the window's
};
