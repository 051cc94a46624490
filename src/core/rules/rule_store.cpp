#include "rules/rule_store.h"

#include <QFileInfo>

#include <algorithm>

#include "platform/console.h"
#include "platform/windows_names.h"
#include "rules/extension.h"
#include "rules/rules.h"
#include "rules/rules_file.h"
#include "scan/destinations.h"

RuleStore::RuleStore(QString path)
    : file(std::move(path)), rules(std::make_unique<RuleBook>(custom)) {
    reload();
}

RuleStore::~RuleStore() = default;

std::pair<QDateTime, qint64> RuleStore::file_stamp() const {
    const QFileInfo info(file);
    return {info.lastModified(), info.exists() ? info.size() : -1};
}

bool RuleStore::reload_if_changed() {
    if (file_stamp() == stamp) {
        return false;
    }
    reload();
    return true;
}

void RuleStore::reload() {
    stamp = file_stamp();
    RuleLayers layers = read_rules_file(file);
    custom = std::move(layers.custom_rules);
    rules->user_modified_rules = std::move(layers.user_modified_rules);
    rules->deleted_categories = std::move(layers.deleted_categories);
    rules->condition_rules = std::move(layers.condition_rules);
    rules->date_folders = std::move(layers.date_folders);
    rules->rename_templates = std::move(layers.rename_templates);
    rules->camera_folders = std::move(layers.camera_folders);
    rules->changed();
}

Result<void> RuleStore::save() const {
    const RuleLayers layers{
        CustomRuleMap(custom.begin(), custom.end()),
        RuleMap(rules->user_modified_rules.begin(), rules->user_modified_rules.end()),
        rules->deleted_categories,
        rules->condition_rules,
        DateFolderMap(rules->date_folders.begin(), rules->date_folders.end()),
        RenameMap(rules->rename_templates.begin(), rules->rename_templates.end()),
        rules->camera_folders};
    Result<void> saved = write_rules_file(file, layers);
    if (!saved) {
        print_line(QStringLiteral("保存规则失败: %1").arg(saved.error()));
    } else {
        stamp = file_stamp();
    }
    return saved;
}

Result<void> RuleStore::changed() {
    rules->changed();
    return save();
}

Result<void> RuleStore::edit_rule(const QString& category, const QStringList& extensions,
                                  const QString& folder) {
    if (category.isEmpty() || extensions.isEmpty() || folder.isEmpty()) {
        return Failure{FailureCode::invalid, QStringLiteral("分类名称、扩展名和文件夹都不能为空")};
    }
    if (const QString problem = windows_path_problem(folder); !problem.isEmpty()) {
        return Failure{FailureCode::invalid, problem};
    }
    QStringList normalised;
    normalised.reserve(extensions.size());
    for (const QString& ext : extensions) {
        normalised.append(normalise_extension(ext));
    }
    rules->user_modified_rules[category] = Rule{normalised, folder};
    return changed();
}

Result<void> RuleStore::delete_category(const QString& category) {
    if (rules->deleted_categories.contains(category)) {
        return {};
    }
    rules->deleted_categories.append(category);
    return changed();
}

Result<void> RuleStore::restore_category(const QString& category) {
    if (rules->deleted_categories.removeAll(category) == 0) {
        return {};
    }
    return changed();
}

Result<void> RuleStore::restore_all_categories() {
    rules->deleted_categories.clear();
    rules->user_modified_rules = RuleMap();
    return changed();
}

Result<void> RuleStore::add_custom_rule(const QString& extension, const QString& folder) {
    QString ext = extension.toLower().trimmed();
    const QString name = folder.trimmed();
    if (ext.isEmpty() || name.isEmpty()) {
        return Failure{FailureCode::invalid, QStringLiteral("扩展名和文件夹都不能为空")};
    }
    if (const QString problem = windows_path_problem(name); !problem.isEmpty()) {
        return Failure{FailureCode::invalid, problem};
    }
    if (!ext.startsWith(QLatin1Char('.'))) {
        ext.prepend(QLatin1Char('.'));
    }
    for (auto& [category, rule] : rules->rules) {
        rule.extensions.removeAll(ext);
    }
    QStringList& list = custom[name];
    if (!list.contains(ext)) {
        list.append(ext);
    }
    return changed();
}

Result<bool> RuleStore::remove_custom_rule(const QString& extension) {
    const QString ext = normalise_extension(extension);
    bool found = false;
    CustomRuleMap kept;
    for (auto& [name, list] : custom) {
        found = list.removeAll(ext) > 0 || found;
        if (!list.isEmpty()) {
            kept.emplace(name, QStringList(list));
        }
    }
    custom = std::move(kept);
    if (Result<void> saved = changed(); !saved) {
        return saved.failure();
    }
    return found;
}

Result<void> RuleStore::quick_add(const QString& category, const QStringList& extensions) {
    QStringList& quick = custom[category];
    for (const QString& ext : extensions) {
        quick.append(normalise_extension(ext));
    }
    quick.removeDuplicates();
    return changed();
}

Result<void> RuleStore::clear_custom_rules() {
    custom = CustomRuleMap();
    return changed();
}

void RuleStore::replace_custom_rules(CustomRuleMap replacement) {
    custom = std::move(replacement);
    rules->changed();
}

Result<QStringList> RuleStore::take_extension(const QString& extension, const QString& keep) {
    const QString ext = normalise_extension(extension);
    QStringList taken;
    for (const auto& [name, rule] : all_rules()) {
        if (name == keep || !rule.extensions.contains(ext)) {
            continue;
        }
        taken.append(name);
        const auto edited = rules->user_modified_rules.find(name);
        const auto built_in = rules->rules.find(name);
        if (edited != rules->user_modified_rules.end()) {
            edited->second.extensions.removeAll(ext);
        } else if (built_in != rules->rules.end() && built_in->second.extensions.contains(ext)) {
            Rule rest = built_in->second;
            rest.extensions.removeAll(ext);
            rules->user_modified_rules[name] = std::move(rest);
        }
        const auto quick = custom.find(name);
        if (quick != custom.end()) {
            quick->second.removeAll(ext);
            if (quick->second.isEmpty()) {
                custom.erase(quick);
            }
        }
    }
    if (taken.isEmpty()) {
        return taken;
    }
    if (Result<void> saved = changed(); !saved) {
        return saved.failure();
    }
    return taken;
}

Result<void> RuleStore::set_condition_rules(const ConditionRules& replacement) {
    rules->condition_rules = replacement;
    return changed();
}

Result<void> RuleStore::set_date_folders(const QString& category, DateFolders spread) {
    if (spread == DateFolders::none) {
        rules->date_folders.erase(category);
    } else {
        rules->date_folders[category] = spread;
    }
    return changed();
}

Result<void> RuleStore::set_rename_template(const QString& category, const QString& text) {
    if (text.trimmed().isEmpty()) {
        rules->rename_templates.erase(category);
        return changed();
    }
    if (const Result<NameTemplate> parsed = NameTemplate::parse(text); !parsed) {
        return Failure{FailureCode::invalid,
                       QStringLiteral("重命名模板无效：%1").arg(parsed.error())};
    }
    rules->rename_templates[category] = text;
    return changed();
}

QString RuleStore::rename_template(const QString& category) const {
    const auto found = rules->rename_templates.find(category);
    return found == rules->rename_templates.end() ? QString() : found->second;
}

RuleMap RuleStore::all_rules() const {
    const RuleMap& effective = rules->index().effective;
    return RuleMap(effective.begin(), effective.end());
}

RuleMap RuleStore::default_rules() const {
    return RuleMap(rules->rules.begin(), rules->rules.end());
}

QStringList RuleStore::deleted_categories() const {
    return rules->deleted_categories;
}

std::optional<Rule> RuleStore::rule_if_restored(const QString& category) const {
    return rules->rule_if_restored(category);
}

bool RuleStore::is_rule_modified(const QString& category) const {
    return rules->user_modified_rules.count(category) > 0;
}

bool RuleStore::has_quick_added(const QString& category) const {
    return custom.count(category) > 0;
}

ConditionRules RuleStore::condition_rules() const {
    return rules->condition_rules;
}

DateFolders RuleStore::date_folders(const QString& category) const {
    const auto found = rules->date_folders.find(category);
    return found == rules->date_folders.end() ? DateFolders::none : found->second;
}

DateFolderMap RuleStore::all_date_folders() const {
    return DateFolderMap(rules->date_folders.begin(), rules->date_folders.end());
}

std::pair<QString, QString> RuleStore::category_of(const QString& file_path) const {
#ifdef Q_OS_WIN
    const qsizetype slash =
        std::max(file_path.lastIndexOf(QLatin1Char('/')), file_path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype slash = file_path.lastIndexOf(QLatin1Char('/'));
#endif
    return rules->category_of_extension(name_extension(file_path.mid(slash + 1)).toLower());
}

quint64 RuleStore::generation() const {
    return rules->index().generation;
}

bool RuleStore::needs_rescan(const QList<FileItem>& files) const {
    return rules_look_beyond_extension(rules->index()) ||
           std::any_of(files.begin(), files.end(),
                       [](const FileItem& item) { return item.kind != FileKind::unknown; });
}

std::shared_ptr<const RuleIndex> RuleStore::snapshot() const {
    return rules->snapshot();
}
