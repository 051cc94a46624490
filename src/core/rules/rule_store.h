#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

#include "model/condition_rule.h"
#include "model/file_item.h"
#include "model/result.h"
#include "model/rule.h"

class RuleBook;
struct RuleIndex;

// The category rules: the user's layers (edited and user-defined categories, deleted names,
// quick-added extensions, condition rules, date folders) over the built-in table, and the rules
// file they live in. Every edit saves the file and says whether it could: a failed write leaves
// the change in force for this process and gives why the file was not written.
//
// The layers belong to the thread that made the store; other threads (a scan on a worker) read
// the index that thread published last (snapshot), which each edit replaces whole.
class RuleStore {
  public:
    // Reads the rules file at path (a missing or damaged one gives the built-in rules alone).
    explicit RuleStore(QString path);
    ~RuleStore();
    RuleStore(const RuleStore&) = delete;
    RuleStore& operator=(const RuleStore&) = delete;

    const QString& path() const { return file; }
    // Reads the file again, replacing every layer (another process changed it).
    void reload();
    // Reads the file again only when it is no longer as this store last read or wrote it: a
    // change this store could not write stays in force. Gives whether it read.
    bool reload_if_changed();
    // Writes every layer; after a failure the file is left as it was.
    Result<void> save() const;

    // Stores an edited or user-defined category (extensions normalised); refused (invalid) when
    // a name, the extensions or the folder is empty.
    Result<void> edit_rule(const QString& category, const QStringList& extensions,
                           const QString& folder);
    Result<void> delete_category(const QString& category);
    Result<void> restore_category(const QString& category);
    // Empties the deleted list and the edited layer; the quick-added extensions stay.
    Result<void> restore_all_categories();
    // Puts an extension into a custom-layer entry of that name, taking it out of the built-in
    // table for this process; refused (invalid) for a blank extension or name.
    Result<void> add_custom_rule(const QString& extension, const QString& folder);
    // Takes an extension out of every custom-layer entry; gives whether one held it.
    Result<bool> remove_custom_rule(const QString& extension);
    // Quick-add: the extensions go into the custom layer under that category.
    Result<void> quick_add(const QString& category, const QStringList& extensions);
    // Empties the custom layer (what quick-add and add_custom_rule wrote).
    Result<void> clear_custom_rules();
    // Takes an extension out of every category but keep (from its edited or built-in rule and
    // from the custom layer), so that keep alone holds it. Gives the categories it was taken from.
    Result<QStringList> take_extension(const QString& extension, const QString& keep);
    // Replaces the condition rules, tried in order before any category.
    Result<void> set_condition_rules(const ConditionRules& rules);
    // How a category's files are spread over date folders (DateFolders::none: they are not).
    Result<void> set_date_folders(const QString& category, DateFolders spread);
    // The name template a category's files are renamed by ("重命名为"); empty text: none.
    // Refused (invalid) for a template that cannot work.
    Result<void> set_rename_template(const QString& category, const QString& text);
    QString rename_template(const QString& category) const;

    // The custom layer, and its replacement without saving (for a caller that keeps its own copy
    // and saves later).
    const CustomRuleMap& custom_rules() const { return custom; }
    void replace_custom_rules(CustomRuleMap rules);

    // The effective rule set: built-in categories, user-defined ones, then custom-layer names,
    // leaving out every deleted name.
    RuleMap all_rules() const;
    RuleMap default_rules() const;
    QStringList deleted_categories() const;
    // The rule a deleted category would have once restored; nothing when no layer holds the name.
    std::optional<Rule> rule_if_restored(const QString& category) const;
    bool is_rule_modified(const QString& category) const;
    // Whether the custom layer holds extensions under that name.
    bool has_quick_added(const QString& category) const;
    ConditionRules condition_rules() const;
    DateFolders date_folders(const QString& category) const;
    DateFolderMap all_date_folders() const;

    // (category, folder) of a file by its extension; ("其他", "其他文件") when no rule holds it.
    std::pair<QString, QString> category_of(const QString& file_path) const;
    // Counts every change of the effective rules, so that views made under older rules can tell.
    quint64 generation() const;
    // Whether records must be scanned again after a rule change rather than looked up by
    // extension: the rules or the records depend on more than the extension.
    bool needs_rescan(const QList<FileItem>& files) const;

    // The index in force, immutable; from any thread.
    std::shared_ptr<const RuleIndex> snapshot() const;
    // The layers' lookup, for a scan that takes each change from the next file on.
    const RuleBook& book() const { return *rules; }

  private:
    // Publishes the change and writes the file.
    Result<void> changed();

    // The file's time and size as this store last read or wrote it.
    std::pair<QDateTime, qint64> file_stamp() const;
    mutable std::pair<QDateTime, qint64> stamp;

    QString file;
    CustomRuleMap custom;  // before rules, which refers to it
    std::unique_ptr<RuleBook> rules;
};
