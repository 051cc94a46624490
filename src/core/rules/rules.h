#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "model/condition_rule.h"
#include "model/file_item.h"
#include "model/rule.h"
#include "rules/condition_rules.h"
#include "rules/extension.h"

// The effective rule set indexed for lookups.
struct RuleIndex {
    RuleMap effective;
    QHash<QString, std::pair<QString, QString>> by_extension;  // first category wins
    QSet<QString> folders;  // the top-level folders the rules fill, duplicates' and similar photos'
    QList<CompiledConditionRule>
        conditions;  // in order; an invalid one says why and holds for none
    QHash<QString, DateFolders> date_folders;  // by category
    QHash<QString, NameTemplate> renames;      // by category, the valid ones
    QSet<QString> camera_folders;  // folders of loose photos, as camera_folder_names gives them
    quint64 generation;            // differs between any two indexes one book has built
};

// The rule layers over the built-in table and the category lookup. The custom layer is owned
// by the store that made the book (RuleStore) and may be changed there directly: the next lookup
// sees it. The layers belong to the thread that made the book; other threads (a scan
// on a worker) look up in the index that thread built last, which it publishes after each change.
class RuleBook {
  public:
    explicit RuleBook(const CustomRuleMap& custom_rules);

    RuleMap rules;  // the working table: a copy of the built-in table
    RuleMap user_modified_rules;
    QStringList deleted_categories;
    ConditionRules condition_rules;
    DateFolderMap date_folders;
    RenameMap rename_templates;
    QStringList camera_folders;  // the rules file's, beside the names the program knows

    // Call after any change of the layers (on the owning thread): builds and publishes the index.
    void changed();

    // The index of the rules in force. On the owning thread it is brought up to date first; on
    // any other thread it is the one published last. Immutable, kept alive by its holders.
    std::shared_ptr<const RuleIndex> snapshot() const;
    // The owning thread's index, brought up to date.
    const RuleIndex& index() const;
    RuleMap effective_rules(const QStringList& deleted) const;
    std::optional<Rule> rule_if_restored(const QString& category) const;
    std::pair<QString, QString> category_of_extension(const QString& lower_ext) const;

  private:
    const CustomRuleMap& custom_rules;
    const std::thread::id owner = std::this_thread::get_id();
    mutable std::mutex publishing;  // guards cache against readers on other threads
    mutable std::shared_ptr<const RuleIndex> cache;
    mutable CustomRuleMap cached_custom_rules;
    mutable bool stale = true;  // the layers changed since the index was built
    mutable quint64 generations = 0;
};

// The name template that renames a record's file: the one of the condition rule that decided
// (the record's category names it), else its category's; nothing for none.
const NameTemplate* rename_template_for(const RuleIndex& index, const FileItem& item);

// The named groups of the pattern over the text (content_matches) of the condition rule that
// took a record (its category names it), as its text gave them; nothing when there are none.
const Captures* captures_for(const RuleIndex& index, const FileItem& item);

// (category, folder) of a lower-cased extension in an index; the fallback when none holds it.
std::pair<QString, QString> category_in(const RuleIndex& index, const QString& lower_ext);

// (category, folder) of a file recognised by its content: the category that lists the suffix its
// type prefers, else the one that lists the usual extension of its kind (".jpg" for images); the
// fallback when neither is listed.
std::pair<QString, QString> category_of_type(const RuleIndex& index, const QString& suffix,
                                             FileKind kind);
