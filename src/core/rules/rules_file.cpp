#include "rules/rules_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <climits>

#include "platform/app_folders.h"
#include "platform/json_file.h"
#include "rules/condition_rules.h"
#include "rules/extension.h"
#include "rules/name_template.h"
#include "rules/rules_file_shape.h"
#include "rules/rules_listing.h"

using nlohmann::ordered_json;

namespace {

// Presence decides, not the value: a stored 0 gives an optional holding 0, a missing key an empty
// one. The number's type must have been checked by is_count before.
std::optional<qint64> optional_number(const ordered_json& rule, const char* key) {
    return rule.contains(key) ? std::optional<qint64>(rule[key].get<qint64>()) : std::nullopt;
}

// Only the extensions of condition rules go through this; those of custom and edited rules are
// taken as the file spells them.
QStringList extension_list(const ordered_json& list) {
    QStringList extensions;
    for (const QString& ext : to_string_list(list)) {
        extensions.append(normalise_extension(ext));
    }
    return extensions;
}

// An entry that is no rule is kept as it was, to be shown invalid and written back.
ConditionRule unread_condition_rule(const ordered_json& value, QString problem) {
    ConditionRule rule;
    if (value.is_object()) {
        for (auto [key, field] :
             {std::pair{"name", &rule.name}, std::pair{"folder", &rule.folder}}) {
            if (value.contains(key) && value[key].is_string()) {
                *field = qstring(value[key]);
            }
        }
    }
    rule.read_problem = std::move(problem);
    rule.read_text = QByteArray::fromStdString(value.dump());
    return rule;
}

const std::pair<const char*, GroupKind> GROUP_KEYS[] = {
    {"any", GroupKind::any}, {"all", GroupKind::all}, {"none", GroupKind::none}};

// The conditions of a rule or of a group's member, of an entry whose shape was checked.
void read_conditions(const ordered_json& value, ConditionRule& rule) {
    for (auto [key, list] : {std::pair{"name_contains", &rule.name_contains},
                             std::pair{"name_matches", &rule.name_matches},
                             std::pair{"content_contains", &rule.content_contains}}) {
        if (value.contains(key)) {
            *list = to_string_list(value[key]);
        }
    }
    if (value.contains("extensions")) {
        rule.extensions = extension_list(value["extensions"]);
    }
    rule.min_size = optional_number(value, "min_size");
    rule.max_size = optional_number(value, "max_size");
    // Any count is kept as it was given (a rule of too many days is shown and ignored): only
    // its size is bounded here.
    if (const auto days = optional_number(value, "older_than_days")) {
        rule.older_than_days = static_cast<int>(std::min<qint64>(*days, INT_MAX));
    }
    if (const auto days = optional_number(value, "newer_than_days")) {
        rule.newer_than_days = static_cast<int>(std::min<qint64>(*days, INT_MAX));
    }
    if (value.contains("kind")) {
        rule.kind = kind_of_key(qstring(value["kind"]));
    }
    if (value.contains("content_matches")) {
        rule.content_matches = qstring(value["content_matches"]);
    }
    if (value.contains("match")) {
        rule.match =
            value_of_key(CONDITION_MATCHES, qstring(value["match"])).value_or(ConditionMatch::all);
    }
    for (const auto& [key, kind] : GROUP_KEYS) {
        if (value.contains(key)) {
            ConditionGroup group{kind, {}};
            for (const ordered_json& member : value[key]) {
                ConditionRule conditions;
                read_conditions(member, conditions);
                group.members.push_back(std::move(conditions));
            }
            rule.groups.push_back(std::move(group));
        }
    }
}

ConditionRule condition_rule_from_json(const ordered_json& value) {
    if (QString problem = condition_entry_problem(value); !problem.isEmpty()) {
        return unread_condition_rule(value, std::move(problem));
    }
    ConditionRule rule;
    rule.name = qstring(value["name"]);
    rule.folder = qstring(value["folder"]);
    read_conditions(value, rule);
    if (value.contains("rename")) {
        rule.rename = qstring(value["rename"]);
    }
    return rule;
}

void write_conditions(const ConditionRule& rule, ordered_json& value) {
    if (!rule.name_contains.isEmpty()) {
        value["name_contains"] = to_json_array(rule.name_contains);
    }
    if (!rule.name_matches.isEmpty()) {
        value["name_matches"] = to_json_array(rule.name_matches);
    }
    if (!rule.extensions.isEmpty()) {
        value["extensions"] = to_json_array(rule.extensions);
    }
    const std::pair<const char*, std::optional<qint64>> numbers[] = {
        {"min_size", rule.min_size},
        {"max_size", rule.max_size},
        {"older_than_days", rule.older_than_days},
        {"newer_than_days", rule.newer_than_days}};
    for (const auto& [key, number] : numbers) {
        if (number) {
            value[key] = *number;
        }
    }
    if (rule.kind) {
        value["kind"] = utf8(kind_key(*rule.kind));
    }
    if (!rule.content_contains.isEmpty()) {
        value["content_contains"] = to_json_array(rule.content_contains);
    }
    if (!rule.content_matches.isEmpty()) {
        value["content_matches"] = utf8(rule.content_matches);
    }
    if (rule.match != ConditionMatch::all) {
        value["match"] = utf8(key_of(CONDITION_MATCHES, rule.match));
    }
    for (const ConditionGroup& group : rule.groups) {
        ordered_json members = ordered_json::array();
        for (const ConditionRule& member : group.members) {
            ordered_json conditions = ordered_json::object();
            write_conditions(member, conditions);
            members.push_back(std::move(conditions));
        }
        value[utf8(key_of(GROUP_KINDS, group.kind))] = std::move(members);
    }
}

ordered_json condition_rule_json(const ConditionRule& rule) {
    if (!rule.read_text.isEmpty()) {
        return ordered_json::parse(rule.read_text.toStdString(), nullptr, false);
    }
    ordered_json value = ordered_json::object();
    value["name"] = utf8(rule.name);
    write_conditions(rule, value);
    value["folder"] = utf8(rule.folder);
    if (!rule.rename.isEmpty()) {
        value["rename"] = utf8(rule.rename);
    }
    return value;
}

RuleLayers layers_from_json(const ordered_json& root) {
    RuleLayers layers;
    if (root.contains("custom_rules")) {
        for (const auto& [name, list] : root["custom_rules"].items()) {
            layers.custom_rules[QString::fromStdString(name)] = to_string_list(list);
        }
    }
    if (root.contains("user_modified_rules")) {
        for (const auto& [name, rule] : root["user_modified_rules"].items()) {
            layers.user_modified_rules[QString::fromStdString(name)] =
                Rule{to_string_list(rule["extensions"]), qstring(rule["folder"])};
        }
    }
    if (root.contains("deleted_categories")) {
        layers.deleted_categories = to_string_list(root["deleted_categories"]);
    }
    if (root.contains("condition_rules")) {
        for (const auto& rule : root["condition_rules"]) {
            layers.condition_rules.append(condition_rule_from_json(rule));
        }
    }
    if (root.contains("date_folders")) {
        for (const auto& [category, key] : root["date_folders"].items()) {
            layers.date_folders[QString::fromStdString(category)] =
                *date_folders_of_key(qstring(key));
        }
    }
    if (root.contains("rename_templates")) {
        for (const auto& [category, text] : root["rename_templates"].items()) {
            layers.rename_templates[QString::fromStdString(category)] = qstring(text);
        }
    }
    if (root.contains("camera_folders")) {
        layers.camera_folders = to_string_list(root["camera_folders"]);
    }
    return layers;
}

ordered_json rules_json(const RuleLayers& layers) {
    ordered_json root = ordered_json::object();
    ordered_json custom = ordered_json::object();
    for (const auto& [name, list] : layers.custom_rules) {
        custom[utf8(name)] = to_json_array(list);
    }
    ordered_json edited = ordered_json::object();
    for (const auto& [name, rule] : layers.user_modified_rules) {
        ordered_json entry = ordered_json::object();
        entry["extensions"] = to_json_array(rule.extensions);
        entry["folder"] = utf8(rule.folder);
        edited[utf8(name)] = std::move(entry);
    }
    root["custom_rules"] = std::move(custom);
    root["user_modified_rules"] = std::move(edited);
    root["deleted_categories"] = to_json_array(layers.deleted_categories);
    if (!layers.condition_rules.isEmpty()) {
        root["condition_rules"] = condition_rules_json(layers.condition_rules);
    }
    if (!layers.date_folders.empty()) {
        ordered_json spread = ordered_json::object();
        for (const auto& [category, how] : layers.date_folders) {
            spread[utf8(category)] = utf8(date_folders_key(how));
        }
        root["date_folders"] = std::move(spread);
    }
    if (!layers.rename_templates.empty()) {
        ordered_json templates = ordered_json::object();
        for (const auto& [category, text] : layers.rename_templates) {
            templates[utf8(category)] = utf8(text);
        }
        root["rename_templates"] = std::move(templates);
    }
    if (!layers.camera_folders.isEmpty()) {
        root["camera_folders"] = to_json_array(layers.camera_folders);
    }
    return root;
}

// The document of a rules file, a listing of `rules --json` made the rules file of its effect.
Result<ordered_json> rules_document(const QString& path) {
    Result<ordered_json> root = read_json_file(path);
    if (root && is_rules_listing(*root)) {
        return rules_file_of_listing(*root);
    }
    return root;
}

}  // namespace

RuleLayers read_rules_file(const QString& path) {
    const Result<ordered_json> root = rules_document(path);
    if (!root || !rules_file_shape_problem(*root, ShapeCheck::own_file).isEmpty()) {
        return {};
    }
    return layers_from_json(*root);
}

QStringList rules_file_problem_lines(const QString& path) {
    const Result<ordered_json> root = rules_document(path);
    if (!root) {
        return {root.error()};
    }
    QStringList lines;
    const auto add = [&lines](const QString& place, const QString& text) {
        lines.append(place.isEmpty() ? text : QStringLiteral("%1：%2").arg(place, text));
    };
    for (const RuleProblem& problem : rules_file_problems(*root)) {
        add(problem.place, problem.text);
    }
    if (!lines.isEmpty()) {
        return lines;  // what a rule means is told once its file has the shape of one
    }
    const RuleLayers layers = layers_from_json(*root);
    for (qsizetype i = 0; i < layers.condition_rules.size(); ++i) {
        const QString entry = QStringLiteral("condition_rules[%1]").arg(i);
        for (const RuleProblem& problem : condition_rule_problems(layers.condition_rules[i])) {
            add(problem.place.isEmpty() ? entry : entry + u'.' + problem.place, problem.text);
        }
    }
    for (const auto& [category, text] : layers.rename_templates) {
        if (const Result<NameTemplate> rename = NameTemplate::parse(text); !rename) {
            add(QStringLiteral("rename_templates.%1").arg(category),
                QStringLiteral("重命名模板无效：%1").arg(rename.error()));
        }
    }
    return lines;
}

Result<void> check_rules_file(const QString& path) {
    const Result<ordered_json> root = rules_document(path);
    if (!root) {
        return root.failure();
    }
    const auto invalid = [](const QString& problem) {
        return Failure{FailureCode::invalid, QStringLiteral("规则文件无效：%1").arg(problem)};
    };
    if (const QString problem = rules_file_shape_problem(*root, ShapeCheck::given_file);
        !problem.isEmpty()) {
        return invalid(problem);
    }
    const ConditionRules rules = layers_from_json(*root).condition_rules;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (Result<void> usable = check_condition_rule(rules[i]); !usable) {
            return invalid(QStringLiteral("condition_rules[%1] 中%2").arg(i).arg(usable.error()));
        }
    }
    return {};
}

// An empty list gives an empty array. rules_json tests for that before calling, so the file leaves
// the member out instead.
ordered_json condition_rules_json(const ConditionRules& rules) {
    ordered_json list = ordered_json::array();
    for (const ConditionRule& rule : rules) {
        list.push_back(condition_rule_json(rule));
    }
    return list;
}

QByteArray rules_file_text(const RuleLayers& layers) {
    return json_file_text(rules_json(layers));
}

Result<void> write_rules_file(const QString& path, const RuleLayers& layers) {
    return write_json_file(path, rules_json(layers));
}

namespace {

QString& chosen_rules_file() {
    static QString path;
    return path;
}

}  // namespace

QString default_rules_file() {
    return chosen_rules_file().isEmpty() ? RULES_FILE_NAME : chosen_rules_file();
}

void set_default_rules_file(const QString& path) {
    chosen_rules_file() = path;
}

QString user_rules_path() {
    const QString name = RULES_FILE_NAME;
    const QString folder = config_folder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return name;
    }
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path) || !QFileInfo(name).isFile()) {
        return path;
    }
    QFile old_file(name);
    QSaveFile copy(path);
    if (!old_file.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        return name;
    }
    const QByteArray text = old_file.readAll();
    if (copy.write(text) != text.size() || !copy.commit()) {
        return name;  // the old file keeps serving; nothing is lost
    }
    return path;
}
