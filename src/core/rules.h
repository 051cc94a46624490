#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

#include "config.h"

// The effective rule set indexed for lookups.
struct RuleIndex {
    RuleMap effective;
    QHash<QString, std::pair<QString, QString>> by_extension;  // first category wins
    QSet<QString> folders;
    quint64 generation;  // differs between any two indexes one book has built
};

// The rule layers over the built-in table and the category lookup. The custom layer is owned
// by the caller (it is a public field of the engine's front) and may be changed directly: the
// next lookup sees it.
class RuleBook {
  public:
    explicit RuleBook(const CustomRuleMap& custom_rules);

    RuleMap rules;  // the working table: a copy of the built-in table
    RuleMap user_modified_rules;
    QStringList deleted_categories;

    // Call after any change of the layers.
    void changed();

    const RuleIndex& index() const;
    RuleMap effective_rules(const QStringList& deleted) const;
    std::optional<Rule> rule_if_restored(const QString& category) const;
    std::pair<QString, QString> category_of_extension(const QString& lower_ext) const;

  private:
    const CustomRuleMap& custom_rules;
    mutable std::unique_ptr<const RuleIndex> cache;
    mutable CustomRuleMap cached_custom_rules;
    mutable quint64 generations = 0;
};

// ".jpg" for "JPG", " .Jpg ", ".jpg".
QString normalise_extension(const QString& extension);
