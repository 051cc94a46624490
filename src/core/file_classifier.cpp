#include "file_classifier.h"

#include <stop_token>

#include "history/history.h"
#include "platform/size_text.h"
#include "rules/rule_store.h"
#include "rules/rules_file.h"
#include "sort/sort_session.h"

namespace {

// The maps' pairs hold const keys: a copy is made anew, never assigned.
CustomRuleMap copy_of(const CustomRuleMap& rules) {
    return CustomRuleMap(rules.begin(), rules.end());
}

}  // namespace

FileClassifier::FileClassifier()
    : store(std::make_unique<RuleStore>(default_rules_file())),
      history(std::make_unique<History>(History::default_folder())) {
    custom_rules = copy_of(store->custom_rules());
}

FileClassifier::~FileClassifier() = default;

RuleStore& FileClassifier::rules() const {
    if (!(store->custom_rules() == custom_rules)) {
        store->replace_custom_rules(copy_of(custom_rules));
    }
    return *store;
}

void FileClassifier::load_rules() {
    store->reload();
    custom_rules = copy_of(store->custom_rules());
}

void FileClassifier::save_rules() {
    (void)rules().save();  // a failure is printed; the Parts' callers never asked
}

void FileClassifier::save_custom_rules() {
    save_rules();
}

bool FileClassifier::edit_rule(const QString& category, const QStringList& extensions,
                               const QString& folder) {
    const Result<void> edited = rules().edit_rule(category, extensions, folder);
    return edited || edited.code() != FailureCode::invalid;
}

bool FileClassifier::delete_category(const QString& category) {
    (void)rules().delete_category(category);
    return true;
}

bool FileClassifier::restore_category(const QString& category) {
    (void)rules().restore_category(category);
    return true;
}

bool FileClassifier::restore_all_categories() {
    (void)rules().restore_all_categories();
    return true;
}

bool FileClassifier::add_custom_rule(const QString& extension, const QString& folder) {
    const Result<void> added = rules().add_custom_rule(extension, folder);
    custom_rules = copy_of(store->custom_rules());
    return added || added.code() != FailureCode::invalid;
}

bool FileClassifier::remove_custom_rule(const QString& extension) {
    const Result<bool> removed = rules().remove_custom_rule(extension);
    custom_rules = copy_of(store->custom_rules());
    return removed && *removed;
}

RuleMap FileClassifier::get_all_rules() const {
    return rules().all_rules();
}

RuleMap FileClassifier::get_default_rules() const {
    return rules().default_rules();
}

QStringList FileClassifier::get_deleted_categories() const {
    return rules().deleted_categories();
}

bool FileClassifier::is_rule_modified(const QString& category) const {
    return rules().is_rule_modified(category);
}

std::pair<QString, QString> FileClassifier::get_file_category(const QString& file_path) const {
    return rules().category_of(file_path);
}

QList<FileItem> FileClassifier::scan_files(const QString& directory, bool deep_scan,
                                           const ScanProgress& progress_callback) {
    // The custom layer is a public field: a change made from the callback counts from the next
    // file on, as any rule change during a scan does.
    const ScanProgress progress = [this, &progress_callback](int counter, int total) {
        if (progress_callback) {
            progress_callback(counter, total);
        }
        rules();
    };
    return SortSession(rules(), *history, RunKind::window)
        .list(directory, deep_scan, {}, progress)
        .files;
}

ClassificationResult FileClassifier::classify_files(const QList<FileItem>& files,
                                                    const QString& target_dir, const QString& mode,
                                                    const ClassifyProgress& progress_callback) {
    const RunOptions options{mode == QStringLiteral("move") ? SortMode::move : SortMode::copy};
    return SortSession(rules(), *history, RunKind::window)
        .run(files, SortTarget{target_dir}, options, {}, progress_callback);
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

void FileClassifier::set_history_folder(const QString& folder) {
    history = std::make_unique<History>(folder.isEmpty() ? History::default_folder() : folder);
}

std::optional<RunSummary> FileClassifier::last_run() const {
    return history->latest_run();
}

ClassificationResult FileClassifier::undo_last_run(const ClassifyProgress& progress_callback) {
    return history->undo_latest(progress_callback, {});
}
