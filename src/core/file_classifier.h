#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

#include "model/classification_result.h"
#include "model/file_item.h"
#include "model/progress.h"
#include "model/rule.h"
#include "model/run_summary.h"

class History;
class RuleStore;

// The classification engine as one object: the category rules (the user's layers over the
// built-in table, kept in user_rules.json in the working directory unless the program set
// another file, default_rules_file), scanning a folder into
// records and sorting the records into category folders, and the undo of the latest run. A few
// lines each over the three types that do the work: RuleStore (rules/rule_store.h), SortSession
// (sort/sort_session.h) and History (history/history.h), which the window, the command line and
// the watch use directly. Synchronous; one call at a time.
class FileClassifier {
  public:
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

    RuleMap get_all_rules() const;
    RuleMap get_default_rules() const;
    QStringList get_deleted_categories() const;
    bool is_rule_modified(const QString& category) const;
    // (category, folder) of a file by its extension; ("其他", "其他文件") when no rule matches.
    std::pair<QString, QString> get_file_category(const QString& file_path) const;

    QList<FileItem> scan_files(const QString& directory, bool deep_scan = false,
                               const ScanProgress& progress_callback = {});
    ClassificationResult classify_files(const QList<FileItem>& files, const QString& target_dir,
                                        const QString& mode = QStringLiteral("move"),
                                        const ClassifyProgress& progress_callback = {});

    static QString format_size(double size_bytes);
    static CategoryCounts get_file_count_by_category(const QList<FileItem>& files);
    static qint64 get_total_size(const QList<FileItem>& files);

    // The history of sorting runs: the application's own unless set (tests set the default for
    // every engine they make, History::set_default_folder).
    void set_history_folder(const QString& folder);
    // The most recent run that can be undone, and its undo.
    std::optional<RunSummary> last_run() const;
    ClassificationResult undo_last_run(const ClassifyProgress& progress_callback = {});

    // The custom layer: name (category and folder alike) to extensions. Callers may replace it
    // and then call save_rules.
    CustomRuleMap custom_rules;

  private:
    // The store takes the custom layer as this field holds it now.
    RuleStore& rules() const;

    std::unique_ptr<RuleStore> store;
    std::unique_ptr<History> history;
};
