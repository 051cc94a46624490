#include "rules/rules.h"

#include "model/duplicates.h"
#include "model/similar.h"
#include "platform/windows_names.h"
#include "rules/builtin_rules.h"
#include "scan/camera_folders.h"

// Keeps a reference to the caller's custom map, which must outlive the book. No index exists yet:
// the owning thread has to build one before another thread asks, as cache is null until then.
RuleBook::RuleBook(const CustomRuleMap& custom_rules)
    : rules(DEFAULT_RULES.begin(), DEFAULT_RULES.end()), custom_rules(custom_rules) {}

QString normalise_extension(const QString& extension) {
    // Trimming comes before the dot test; otherwise " .jpg" would gain a second dot. Empty input
    // gives ".".
    QString ext = extension.toLower().trimmed();
    if (!ext.startsWith(QLatin1Char('.'))) {
        ext.prepend(QLatin1Char('.'));
    }
    return ext;
}

void RuleBook::changed() {
    // index() notices by itself a change of the custom layer alone, by comparing it with a copy. A
    // change of the other layers shows up through this flag.
    stale = true;  // the old index stays published until the new one replaces it
    index();
}

std::shared_ptr<const RuleIndex> RuleBook::snapshot() const {
    if (std::this_thread::get_id() == owner) {
        index();
        return cache;  // only this thread writes it
    }
    // The lock covers copying the pointer while the owner may be replacing it; the copy then keeps
    // that index alive.
    const std::lock_guard lock(publishing);
    return cache;
}

// A name in deleted is left out of every layer. An edited rule replaces the built-in one whole,
// whereas a custom entry adds extensions and leaves an existing category's folder as it is.
RuleMap RuleBook::effective_rules(const QStringList& deleted) const {
    RuleMap effective;
    for (const auto& [name, rule] : rules) {
        if (deleted.contains(name)) {
            continue;
        }
        const auto edited = user_modified_rules.find(name);
        effective.emplace(name, Rule(edited != user_modified_rules.end() ? edited->second : rule));
    }
    for (const auto& [name, rule] : user_modified_rules) {
        if (rules.count(name) == 0 && !deleted.contains(name)) {
            effective.emplace(name, Rule(rule));
        }
    }
    for (const auto& [name, extensions] : custom_rules) {
        if (deleted.contains(name)) {
            continue;
        }
        const auto present = effective.find(name);
        if (present == effective.end()) {
            // A custom entry has no folder of its own, so a new category uses its name as the
            // folder.
            effective.emplace(name, Rule{extensions, name});
            continue;
        }
        QStringList merged = present->second.extensions;
        merged.append(extensions);
        // The first occurrence stays: ".jpg", ".png" merged with ".png", ".psd" gives ".jpg",
        // ".png", ".psd".
        merged.removeDuplicates();
        present->second.extensions = merged;
    }
    return effective;
}

const RuleIndex& RuleBook::index() const {
    // The custom layer is a public field of the front: a direct change of it must be seen too.
    if (cache && !stale && cached_custom_rules == custom_rules) {
        return *cache;
    }
    auto fresh = std::make_shared<RuleIndex>();
    fresh->effective = effective_rules(deleted_categories);
    fresh->generation = ++generations;
    for (const auto& [category, rule] : fresh->effective) {
        if (!windows_path_problem(rule.folder).isEmpty()) {
            continue;  // a folder Windows cannot make (read from the file): the rule is ignored
        }
        fresh->folders.insert(rule.folder);
        for (const QString& ext : rule.extensions) {
            if (!fresh->by_extension.contains(ext)) {
                fresh->by_extension.insert(ext, {category, rule.folder});
            }
        }
    }
    for (const ConditionRule& rule : condition_rules) {
        CompiledConditionRule compiled = CompiledConditionRule::compile(rule);
        if (compiled.folder && !compiled.folder->first_folder().isEmpty()) {
            fresh->folders.insert(compiled.folder->first_folder());
        }
        fresh->conditions.append(std::move(compiled));
    }
    // Runs may put duplicates and similar photos there: a deep scan passes over them as over a
    // category's folder.
    fresh->folders.insert(DUPLICATES_FOLDER);
    fresh->folders.insert(SIMILAR_FOLDER);
    for (const auto& [category, spread] : date_folders) {
        if (spread != DateFolders::none) {
            fresh->date_folders.insert(category, spread);
        }
    }
    for (const auto& [category, text] : rename_templates) {
        if (Result<NameTemplate> rename = NameTemplate::parse(text)) {
            fresh->renames.insert(category, std::move(*rename));
        }
    }
    fresh->camera_folders = camera_folder_names(camera_folders);
    cached_custom_rules = CustomRuleMap(custom_rules.begin(), custom_rules.end());
    stale = false;
    const std::lock_guard lock(publishing);
    cache = std::move(fresh);
    return *cache;
}

// Tries the merge with this category taken off the deleted list, without changing the book.
// Nothing comes back when no layer defines it.
std::optional<Rule> RuleBook::rule_if_restored(const QString& category) const {
    QStringList others = deleted_categories;
    others.removeAll(category);
    const RuleMap restored = effective_rules(others);
    const auto found = restored.find(category);
    if (found == restored.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::pair<QString, QString> RuleBook::category_of_extension(const QString& ext) const {
    // The temporary snapshot lives until the call returns its pair by value, so a rebuild
    // meanwhile does no harm.
    return category_in(*snapshot(), ext);
}

const NameTemplate* rename_template_for(const RuleIndex& index, const FileItem& item) {
    for (const CompiledConditionRule& rule : index.conditions) {
        if (rule.folder && rule.rule.name == item.category) {
            return rule.rename ? &*rule.rename : nullptr;
        }
    }
    const auto found = index.renames.constFind(item.category);
    return found == index.renames.cend() ? nullptr : &*found;
}

const Captures* captures_for(const RuleIndex& index, const FileItem& item) {
    if (!item.content()) {
        return nullptr;
    }
    for (const CompiledConditionRule& rule : index.conditions) {
        if (rule.folder && rule.rule.name == item.category) {
            const auto found = item.content()->patterns.constFind(rule.rule.content_matches);
            return found == item.content()->patterns.cend() || !found->has_value() ? nullptr
                                                                                   : &**found;
        }
    }
    return nullptr;
}

std::pair<QString, QString> category_in(const RuleIndex& index, const QString& lower_ext) {
    const auto found = index.by_extension.constFind(lower_ext);
    if (found != index.by_extension.cend()) {
        return *found;
    }
    return {FALLBACK_CATEGORY, FALLBACK_FOLDER};
}

std::pair<QString, QString> category_of_type(const RuleIndex& index, const QString& suffix,
                                             FileKind kind) {
    if (!suffix.isEmpty() && index.by_extension.contains(suffix)) {
        return index.by_extension.value(suffix);
    }
    // An image whose suffix is unlisted goes wherever ".jpg" is listed now, so it follows the
    // user's edits. Unknown has no entry.
    static const QHash<FileKind, QString> usual = {{FileKind::image, QStringLiteral(".jpg")},
                                                   {FileKind::video, QStringLiteral(".mp4")},
                                                   {FileKind::audio, QStringLiteral(".mp3")},
                                                   {FileKind::archive, QStringLiteral(".zip")},
                                                   {FileKind::document, QStringLiteral(".pdf")}};
    return category_in(index, usual.value(kind));
}

QString name_extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers a missing dot (-1), a leading one as in ".bashrc" and a final one as in "a.". "A.JPG"
    // gives ".JPG", which must be lower-cased before a lookup.
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot);
}
