#include "rules/rules_file_shape.h"

#include <QStringList>

#include <functional>

#include "model/condition_rule.h"
#include "platform/json_file.h"

using nlohmann::ordered_json;

namespace {

const char* const CATEGORY_RULE_KEYS[] = {"extensions", "folder"};
const char* const CONDITION_LISTS[] = {"name_contains", "name_matches", "extensions",
                                       "content_contains"};
const char* const CONDITION_COUNTS[] = {"min_size", "max_size", "older_than_days",
                                        "newer_than_days"};
// What a rule and a group's member both may ask.
const char* const CONDITION_KEYS[] = {"name_contains",
                                      "name_matches",
                                      "extensions",
                                      "min_size",
                                      "max_size",
                                      "older_than_days",
                                      "newer_than_days",
                                      "kind",
                                      "content_contains",
                                      "content_matches",
                                      "match",
                                      "any",
                                      "all",
                                      "none"};
const char* const RULE_KEYS[] = {"name", "folder", "rename"};

QString quoted(const std::string& key) {
    return QStringLiteral("「%1」").arg(QString::fromStdString(key));
}

// "a、b 或 c": the words a table keeps, for what a value must be one of.
template <typename E, std::size_t N>
QString one_of(const EnumWord<E> (&table)[N]) {
    QStringList keys;
    for (const EnumWord<E>& row : table) {
        if (*row.key != '\0') {
            keys.append(QLatin1String(row.key));
        }
    }
    const QString last = keys.takeLast();
    return keys.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last;
}

template <std::size_t N>
bool is_one_of(const std::string& key, const char* const (&keys)[N]) {
    for (const char* known : keys) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

template <std::size_t N>
QString unknown_key(const ordered_json& object, const char* const (&keys)[N]) {
    for (const auto& [key, value] : object.items()) {
        if (!is_one_of(key, keys)) {
            return QStringLiteral("未知的键%1").arg(quoted(key));
        }
    }
    return {};
}

bool is_count(const ordered_json& value) {
    return value.is_number_integer() && value.get<qint64>() >= 0;
}

// Why a member is not a text; empty when it is (or, when optional, absent).
QString text_problem(const ordered_json& object, const char* key, bool optional) {
    if (!object.contains(key)) {
        return optional ? QString() : QStringLiteral("缺少%1").arg(quoted(key));
    }
    return object[key].is_string() ? QString() : QStringLiteral("%1应为文本").arg(quoted(key));
}

QString category_rule_problem(const ordered_json& rule, ShapeCheck check) {
    if (!rule.is_object()) {
        return QStringLiteral("应为对象");
    }
    if (check == ShapeCheck::given_file) {
        if (QString unknown = unknown_key(rule, CATEGORY_RULE_KEYS); !unknown.isEmpty()) {
            return QStringLiteral("中") + unknown;
        }
    }
    if (!rule.contains("extensions")) {
        return QStringLiteral("中缺少「extensions」");
    }
    if (!is_string_array(rule["extensions"])) {
        return QStringLiteral("中「extensions」应为文本的列表");
    }
    const QString folder = text_problem(rule, "folder", false);
    return folder.isEmpty() ? QString() : QStringLiteral("中") + folder;
}

// An object of named members, each checked by member_problem (which gives its words after the
// member's place: "应为…" or "中…").
template <typename Check>
QString named_members_problem(const ordered_json& root, const char* key, Check member_problem) {
    const ordered_json& members = root[key];
    if (!members.is_object()) {
        return QStringLiteral("%1 应为对象").arg(QLatin1String(key));
    }
    for (const auto& [name, value] : members.items()) {
        if (QString problem = member_problem(value); !problem.isEmpty()) {
            return QStringLiteral("%1%2%3").arg(QLatin1String(key), quoted(name), problem);
        }
    }
    return {};
}

QString condition_rules_problem(const ordered_json& rules, ShapeCheck check) {
    if (!rules.is_array()) {
        return QStringLiteral("condition_rules 应为列表");
    }
    if (check == ShapeCheck::own_file) {
        return {};  // each entry is read on its own
    }
    for (size_t i = 0; i < rules.size(); ++i) {
        if (QString problem = condition_entry_problem(rules[i]); !problem.isEmpty()) {
            return QStringLiteral("condition_rules[%1]%2%3")
                .arg(i)
                .arg(rules[i].is_object() ? QStringLiteral(" 中") : QStringLiteral(" "), problem);
        }
    }
    return {};
}

using MemberCheck = std::function<QString(const ordered_json&)>;

// How each member of a section of named members is checked (its words after the member's place:
// "应为…" or "中…"); nothing for another section.
MemberCheck named_member_check(const std::string& key, ShapeCheck check) {
    if (key == "custom_rules") {
        return [](const ordered_json& list) {
            return is_string_array(list) ? QString() : QStringLiteral("应为文本的列表");
        };
    }
    if (key == "user_modified_rules") {
        return [check](const ordered_json& rule) { return category_rule_problem(rule, check); };
    }
    if (key == "date_folders") {
        return [](const ordered_json& spread) {
            return spread.is_string() && value_of_key(DATE_FOLDERS, qstring(spread))
                       ? QString()
                       : QStringLiteral("应为 %1").arg(one_of(DATE_FOLDERS));
        };
    }
    if (key == "rename_templates") {
        return [](const ordered_json& text) {
            return text.is_string() ? QString() : QStringLiteral("应为文本");
        };
    }
    return {};
}

QString member_problem(const ordered_json& root, const std::string& key, ShapeCheck check) {
    const ordered_json& value = root[key];
    if (const MemberCheck member = named_member_check(key, check)) {
        return named_members_problem(root, key.c_str(), member);
    }
    if (key == "deleted_categories") {
        return is_string_array(value) ? QString()
                                      : QStringLiteral("deleted_categories 应为文本的列表");
    }
    if (key == "condition_rules") {
        return condition_rules_problem(value, check);
    }
    if (key == "camera_folders") {
        return is_string_array(value) ? QString() : QStringLiteral("camera_folders 应为文本的列表");
    }
    return check == ShapeCheck::given_file ? QStringLiteral("未知的键%1").arg(quoted(key))
                                           : QString();
}

}  // namespace

QString rules_file_shape_problem(const ordered_json& root, ShapeCheck check) {
    if (!root.is_object()) {
        return QStringLiteral("内容应为对象");
    }
    for (const auto& [key, value] : root.items()) {
        if (QString problem = member_problem(root, key, check); !problem.isEmpty()) {
            return problem;
        }
    }
    return {};
}

QList<EntryProblem> condition_entry_problems(const ordered_json& entry, int depth) {
    QList<EntryProblem> problems;
    if (!entry.is_object()) {
        return {{{}, QStringLiteral("应为对象")}};
    }
    for (const auto& [key, value] : entry.items()) {
        if (!is_one_of(key, CONDITION_KEYS) && (depth > 0 || !is_one_of(key, RULE_KEYS))) {
            problems.append({QString::fromStdString(key), UNKNOWN_KEY});
        }
    }
    if (depth == 0) {
        for (const char* key : {"name", "folder"}) {
            if (!entry.contains(key)) {
                problems.append({{}, QStringLiteral("缺少%1").arg(quoted(key))});
            }
        }
    }
    const auto wrong = [&problems](const char* key, const QString& text) {
        problems.append({QLatin1String(key), text});
    };
    for (const char* key : RULE_KEYS) {
        if (depth == 0 && entry.contains(key) && !entry[key].is_string()) {
            wrong(key, QStringLiteral("应为文本"));
        }
    }
    for (const char* list : CONDITION_LISTS) {
        if (entry.contains(list) && !is_string_array(entry[list])) {
            wrong(list, QStringLiteral("应为文本的列表"));
        }
    }
    for (const char* number : CONDITION_COUNTS) {
        if (entry.contains(number) && !is_count(entry[number])) {
            wrong(number, QStringLiteral("应为不小于 0 的整数"));
        }
    }
    if (entry.contains("kind") &&
        (!entry["kind"].is_string() || !value_of_key(FILE_KINDS, qstring(entry["kind"])))) {
        wrong("kind", QStringLiteral("应为 %1").arg(one_of(FILE_KINDS)));
    }
    if (entry.contains("content_matches") && !entry["content_matches"].is_string()) {
        wrong("content_matches", QStringLiteral("应为文本"));
    }
    if (entry.contains("match") && (!entry["match"].is_string() ||
                                    !value_of_key(CONDITION_MATCHES, qstring(entry["match"])))) {
        wrong("match", QStringLiteral("应为 %1").arg(one_of(CONDITION_MATCHES)));
    }
    for (const char* group : {"any", "all", "none"}) {
        if (!entry.contains(group)) {
            continue;
        }
        const ordered_json& members = entry[group];
        if (!members.is_array()) {
            wrong(group, QStringLiteral("应为列表"));
            continue;
        }
        if (depth + 1 > MAX_GROUP_DEPTH) {
            wrong(group, QStringLiteral("条件分组最多嵌套 %1 层").arg(MAX_GROUP_DEPTH));
            continue;
        }
        for (size_t i = 0; i < members.size(); ++i) {
            const QString place = QStringLiteral("%1[%2]").arg(QLatin1String(group)).arg(i);
            for (const EntryProblem& inner : condition_entry_problems(members[i], depth + 1)) {
                problems.append(
                    {inner.place.isEmpty() ? place : place + u'.' + inner.place, inner.text});
            }
        }
    }
    return problems;
}

QString condition_entry_problem(const ordered_json& entry) {
    const QList<EntryProblem> problems = condition_entry_problems(entry, 0);
    if (problems.isEmpty()) {
        return {};
    }
    const EntryProblem& first = problems.first();
    if (first.text == UNKNOWN_KEY) {
        return UNKNOWN_KEY + QStringLiteral("「%1」").arg(first.place);
    }
    return first.place.isEmpty() ? first.text
                                 : QStringLiteral("「%1」%2").arg(first.place, first.text);
}

QList<RuleProblem> rules_file_problems(const ordered_json& root) {
    if (!root.is_object()) {
        return {{{}, QStringLiteral("内容应为对象")}};
    }
    QList<RuleProblem> problems;
    for (const auto& [key, value] : root.items()) {
        const QString section = QString::fromStdString(key);
        if (const MemberCheck member = named_member_check(key, ShapeCheck::given_file)) {
            if (!value.is_object()) {
                problems.append({section, QStringLiteral("应为对象")});
                continue;
            }
            for (const auto& [name, entry] : value.items()) {
                QString problem = member(entry);
                if (problem.startsWith(u'中')) {
                    problem.remove(0, 1);
                }
                if (!problem.isEmpty()) {
                    problems.append({section + u'.' + QString::fromStdString(name), problem});
                }
            }
        } else if (key == "deleted_categories" || key == "camera_folders") {
            if (!is_string_array(value)) {
                problems.append({section, QStringLiteral("应为文本的列表")});
            }
        } else if (key == "condition_rules") {
            if (!value.is_array()) {
                problems.append({section, QStringLiteral("应为列表")});
                continue;
            }
            for (size_t i = 0; i < value.size(); ++i) {
                const QString entry = QStringLiteral("condition_rules[%1]").arg(i);
                for (const RuleProblem& problem : condition_entry_problems(value[i])) {
                    problems.append({problem.place.isEmpty() ? entry : entry + u'.' + problem.place,
                                     problem.text});
                }
            }
        } else {
            problems.append({section, UNKNOWN_KEY});
        }
    }
    return problems;
}
