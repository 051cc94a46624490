#include "rules/condition_rules.h"

#include "content/file_text.h"
#include "platform/size_text.h"
#include "rules/capture_text.h"
#include "rules/name_match.h"

#include <algorithm>

namespace {

// The LL suffix makes the whole product 64-bit. MAX_AGE_DAYS times this is about 3.15e18, below
// the qint64 limit of about 9.22e18; raising that maximum far beyond 100000 days would overflow in
// holds.
constexpr qint64 NS_PER_DAY = 86400LL * 1000 * 1000 * 1000;

}  // namespace

// Fills the cache from a const method and without a lock, so one FileFacts belongs to one thread
// at a time. The returned reference lives as long as the FileFacts does.
const QString& FileFacts::comparable() const {
    if (!comparable_text) {
        comparable_text = comparable_name(name);
    }
    return *comparable_text;
}

QString template_problem_text(const QString& reason) {
    return QStringLiteral("文件夹模板无效：%1").arg(reason);
}

// An absent count passes, since the rule then sets no such condition. Both ends are included: 1
// and 36500 pass, 0 and 36501 do not.
bool days_allowed(const std::optional<int>& days) {
    return !days || (*days >= MIN_AGE_DAYS && *days <= MAX_AGE_DAYS);
}

bool has_conditions(const ConditionRule& rule) {
    return !rule.name_contains.isEmpty() || !rule.name_matches.isEmpty() ||
           !rule.extensions.isEmpty() || rule.min_size || rule.max_size || rule.older_than_days ||
           rule.newer_than_days || rule.kind || asks_text(rule) || !rule.groups.empty();
}

bool is_advanced(const ConditionRule& rule) {
    return !rule.groups.empty();
}

bool asks_text(const ConditionRule& rule) {
    return !rule.content_contains.isEmpty() || !rule.content_matches.isEmpty() ||
           std::any_of(rule.groups.begin(), rule.groups.end(), [](const ConditionGroup& group) {
               return std::any_of(group.members.begin(), group.members.end(), asks_text);
           });
}

void text_questions(const ConditionRule& rule, QStringList& words, QStringList& patterns) {
    for (const QString& word : rule.content_contains) {
        if (const QString comparable = comparable_name(word); !words.contains(comparable)) {
            words.append(comparable);
        }
    }
    if (!rule.content_matches.isEmpty() && !patterns.contains(rule.content_matches)) {
        patterns.append(rule.content_matches);
    }
    for (const ConditionGroup& group : rule.groups) {
        for (const ConditionRule& member : group.members) {
            text_questions(member, words, patterns);
        }
    }
}

QRegularExpression text_pattern(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

QString text_pattern_problem(const QString& pattern) {
    const QRegularExpression compiled = text_pattern(pattern);
    return compiled.isValid() ? QString()
                              : QStringLiteral("正则表达式无效：%1").arg(compiled.errorString());
}

namespace {

// What cannot be used in conditions, their groups' included, each with its place. depth: of
// the groups around them.
void add_conditions_problems(const ConditionRule& rule, const QString& place, int depth,
                             QList<RuleProblem>& problems) {
    const auto at = [&place](const char* key) {
        return place.isEmpty() ? QString::fromLatin1(key) : place + u'.' + QLatin1String(key);
    };
    if (!days_allowed(rule.older_than_days)) {
        problems.append({at("older_than_days"), AGE_DAYS_PROBLEM});
    }
    if (!days_allowed(rule.newer_than_days)) {
        problems.append({at("newer_than_days"), AGE_DAYS_PROBLEM});
    }
    if (!rule.content_matches.isEmpty()) {
        if (QString problem = text_pattern_problem(rule.content_matches); !problem.isEmpty()) {
            problems.append({at("content_matches"), problem});
        }
    }
    if (!has_conditions(rule)) {
        problems.append({place, NO_CONDITION_PROBLEM});  // it would take every file
    }
    for (const ConditionGroup& group : rule.groups) {
        const QString key = key_of(GROUP_KINDS, group.kind);
        const QString group_place = place.isEmpty() ? key : place + u'.' + key;
        if (depth >= MAX_GROUP_DEPTH) {
            problems.append(
                {group_place, QStringLiteral("条件分组最多嵌套 %1 层").arg(MAX_GROUP_DEPTH)});
            continue;
        }
        if (group.members.empty()) {
            problems.append({group_place, QStringLiteral("条件分组为空")});
        }
        for (size_t i = 0; i < group.members.size(); ++i) {
            add_conditions_problems(group.members[i],
                                    QStringLiteral("%1[%2]").arg(group_place).arg(i), depth + 1,
                                    problems);
        }
    }
}

}  // namespace

QList<RuleProblem> condition_rule_problems(const ConditionRule& rule) {
    if (!rule.read_problem.isEmpty()) {
        return {{{}, rule.read_problem}};
    }
    QList<RuleProblem> problems;
    std::optional<FolderTemplate> folder_template;
    std::optional<NameTemplate> rename_template;
    if (Result<FolderTemplate> folder = FolderTemplate::parse(rule.folder); !folder) {
        problems.append({QStringLiteral("folder"), template_problem_text(folder.error())});
    } else {
        folder_template = std::move(*folder);
    }
    if (!rule.rename.isEmpty()) {
        if (Result<NameTemplate> rename = NameTemplate::parse(rule.rename); !rename) {
            problems.append({QStringLiteral("rename"),
                             QStringLiteral("重命名模板无效：%1").arg(rename.error())});
        } else {
            rename_template = std::move(*rename);
        }
    }
    add_conditions_problems(rule, {}, 0, problems);
    // A {内容:名字} part takes a named group of the rule's own pattern: another name is a typo.
    const QStringList groups = text_pattern(rule.content_matches).namedCaptureGroups();
    const auto unnamed = [&groups](const QStringList& names) {
        for (const QString& name : names) {
            if (!groups.contains(name)) {
                return name;
            }
        }
        return QString();
    };
    const QString no_group = QStringLiteral("「{%1%2}」不是「内容匹配」中的命名分组");
    if (folder_template && !unnamed(folder_template->capture_names()).isEmpty()) {
        problems.append({QStringLiteral("folder"),
                         template_problem_text(no_group.arg(
                             CAPTURE_PART_PREFIX, unnamed(folder_template->capture_names())))});
    }
    if (rename_template && !unnamed(rename_template->capture_names()).isEmpty()) {
        problems.append({QStringLiteral("rename"),
                         QStringLiteral("重命名模板无效：%1")
                             .arg(no_group.arg(CAPTURE_PART_PREFIX,
                                               unnamed(rename_template->capture_names())))});
    }
    return problems;
}

Result<void> check_condition_rule(const ConditionRule& rule) {
    const QList<RuleProblem> problems = condition_rule_problems(rule);
    if (problems.isEmpty()) {
        return {};
    }
    // Days out of range and a missing condition read as before: the template first.
    return Failure{FailureCode::invalid, problems.first().text};
}

CompiledConditions CompiledConditions::compile(const ConditionRule& conditions) {
    CompiledConditions compiled;
    compiled.given = conditions;
    compiled.given.groups.clear();  // compiled below
    for (const QString& word : conditions.name_contains) {
        compiled.contains.append(comparable_name(word));
    }
    for (const QString& pattern : conditions.name_matches) {
        compiled.patterns.append(comparable_name(pattern));
    }
    for (const QString& word : conditions.content_contains) {
        compiled.text_words.append(comparable_name(word));
    }
    for (const ConditionGroup& group : conditions.groups) {
        CompiledGroup members{group.kind, {}};
        for (const ConditionRule& member : group.members) {
            members.members.push_back(compile(member));
        }
        compiled.groups.push_back(std::move(members));
    }
    return compiled;
}

CompiledConditionRule CompiledConditionRule::compile(const ConditionRule& rule) {
    CompiledConditionRule compiled;
    compiled.rule = rule;
    Result<FolderTemplate> folder = FolderTemplate::parse(rule.folder);
    const Result<void> usable = check_condition_rule(rule);
    compiled.problem = usable ? QString() : usable.error();
    if (!rule.rename.isEmpty()) {
        if (Result<NameTemplate> rename = NameTemplate::parse(rule.rename)) {
            compiled.rename = std::move(*rename);
        }
    }
    if (folder && usable) {
        compiled.folder = std::move(*folder);  // a rule without a folder is never asked
    }
    compiled.conditions = CompiledConditions::compile(rule);
    return compiled;
}

namespace {

Truth truth_of(bool holds) {
    return holds ? Truth::yes : Truth::no;
}

// Conditions combined: all must hold, or any one.
class Combined {
  public:
    explicit Combined(ConditionMatch match) : any(match == ConditionMatch::any) {}
    // Whether the outcome is known whatever the conditions not yet added say.
    bool settled() const { return any ? seen_yes : seen_no; }
    void add(Truth truth) {
        seen_yes = seen_yes || truth == Truth::yes;
        seen_no = seen_no || truth == Truth::no;
        seen_unknown = seen_unknown || truth == Truth::unknown;
    }
    Truth outcome() const {
        if (settled()) {
            return truth_of(any);
        }
        return seen_unknown ? Truth::unknown : truth_of(!any);
    }

  private:
    bool any;
    bool seen_yes = false;
    bool seen_no = false;
    bool seen_unknown = false;
};

Truth not_of(Truth truth) {
    return truth == Truth::unknown ? truth : truth_of(truth == Truth::no);
}

Truth group_truth(const CompiledGroup& group, const FileFacts& file, qint64 now_ns) {
    Combined combined(group.kind == GroupKind::all ? ConditionMatch::all : ConditionMatch::any);
    for (const CompiledConditions& member : group.members) {
        combined.add(member.truth(file, now_ns));
        if (combined.settled()) {
            break;
        }
    }
    return group.kind == GroupKind::none ? not_of(combined.outcome()) : combined.outcome();
}

// Whether the text holds any of the words, or matches the pattern: not known before it is read.
Truth text_truth(const FileFacts& file, const QStringList& words, const QString& pattern) {
    if (!text_readable(file.lower_extension)) {
        return Truth::no;  // the file has no text the rules read
    }
    if (file.content == nullptr || !file.content->problem.isEmpty()) {
        return Truth::unknown;  // a text not read whole decides nothing
    }
    if (!pattern.isEmpty()) {
        const auto found = file.content->patterns.constFind(pattern);
        return truth_of(found != file.content->patterns.cend() && found->has_value());
    }
    return truth_of(std::any_of(words.begin(), words.end(), [&](const QString& word) {
        return file.content->words.value(word);
    }));
}

}  // namespace

Truth CompiledConditions::truth(const FileFacts& file, qint64 now_ns) const {
    Combined combined(given.match);
    const auto add = [&combined](Truth truth) {
        combined.add(truth);
        return combined.settled();
    };
    if (!given.extensions.isEmpty() &&
        add(truth_of(given.extensions.contains(file.lower_extension)))) {
        return combined.outcome();
    }
    if ((given.min_size && add(truth_of(file.size >= *given.min_size))) ||
        (given.max_size && add(truth_of(file.size <= *given.max_size)))) {
        return combined.outcome();
    }
    // Both times lie after 1970 and the days within MAX_AGE_DAYS: nothing here overflows.
    const qint64 age = now_ns - file.mtime_ns;
    if ((given.older_than_days &&
         add(truth_of(file.mtime_ns >= 0 && age > qint64{*given.older_than_days} * NS_PER_DAY))) ||
        (given.newer_than_days &&
         add(truth_of(file.mtime_ns >= 0 && age < qint64{*given.newer_than_days} * NS_PER_DAY)))) {
        return combined.outcome();
    }
    if (!contains.isEmpty() &&
        add(truth_of(std::any_of(contains.begin(), contains.end(), [&](const QString& word) {
            return file.comparable().contains(word);
        })))) {
        return combined.outcome();
    }
    if (!patterns.isEmpty() &&
        add(truth_of(std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
            return wildcard_matches(pattern, file.comparable());
        })))) {
        return combined.outcome();
    }
    for (const CompiledGroup& group : groups) {
        if (add(group_truth(group, file, now_ns))) {
            return combined.outcome();
        }
    }
    // The kind may read the file, and the text is read last of all: asked only when the rest
    // has not settled the outcome.
    if (given.kind && add(truth_of(file.kind && file.kind() == *given.kind))) {
        return combined.outcome();
    }
    if (!text_words.isEmpty()) {
        add(text_truth(file, text_words, {}));
    }
    if (!combined.settled() && !given.content_matches.isEmpty()) {
        add(text_truth(file, {}, given.content_matches));
    }
    return combined.outcome();
}

Truth CompiledConditionRule::truth(const FileFacts& file, qint64 now_ns) const {
    return conditions.truth(file, now_ns);
}

bool CompiledConditionRule::holds(const FileFacts& file, qint64 now_ns) const {
    return truth(file, now_ns) == Truth::yes;
}

QString kind_key(FileKind kind) {
    return key_of(FILE_KINDS, kind);
}

std::optional<FileKind> kind_of_key(const QString& key) {
    return value_of_key(FILE_KINDS, key);
}

QList<FileKind> condition_kinds() {
    return {FileKind::image, FileKind::video, FileKind::audio, FileKind::document,
            FileKind::archive};
}

QString kind_text(FileKind kind) {
    return text_of(FILE_KINDS, kind);
}

QString condition_words(const ConditionRule& rule) {
    if (!rule.read_problem.isEmpty()) {
        return QStringLiteral("条件无法读取");  // never "所有文件": it takes none
    }
    const QString either = QStringLiteral(" 或 ");
    QStringList parts;
    if (!rule.name_contains.isEmpty()) {
        parts.append(QStringLiteral("名称包含 %1").arg(rule.name_contains.join(either)));
    }
    if (!rule.name_matches.isEmpty()) {
        parts.append(QStringLiteral("名称匹配 %1").arg(rule.name_matches.join(either)));
    }
    if (!rule.extensions.isEmpty()) {
        parts.append(QStringLiteral("扩展名 %1").arg(rule.extensions.join(either)));
    }
    if (rule.min_size) {
        parts.append(
            QStringLiteral("不小于 %1").arg(size_text(static_cast<double>(*rule.min_size))));
    }
    if (rule.max_size) {
        parts.append(
            QStringLiteral("不大于 %1").arg(size_text(static_cast<double>(*rule.max_size))));
    }
    if (rule.older_than_days) {
        parts.append(QStringLiteral("超过 %1 天未修改").arg(*rule.older_than_days));
    }
    if (rule.newer_than_days) {
        parts.append(QStringLiteral("%1 天内修改过").arg(*rule.newer_than_days));
    }
    if (rule.kind) {
        parts.append(QStringLiteral("类型为%1").arg(kind_text(*rule.kind)));
    }
    if (!rule.content_contains.isEmpty()) {
        parts.append(QStringLiteral("内容包含 %1").arg(rule.content_contains.join(either)));
    }
    if (!rule.content_matches.isEmpty()) {
        parts.append(QStringLiteral("内容匹配 %1").arg(rule.content_matches));
    }
    if (!rule.groups.empty()) {
        parts.append(ADVANCED_CONDITIONS_TEXT);
    }
    if (parts.isEmpty()) {
        return QStringLiteral("所有文件");
    }
    const QString joined = parts.join(QStringLiteral("；"));
    return rule.match == ConditionMatch::any && parts.size() > 1
               ? QStringLiteral("任一满足：%1").arg(joined)
               : joined;
}

QString date_folders_text(DateFolders spread) {
    return text_of(DATE_FOLDERS, spread);
}

QString date_folders_key(DateFolders spread) {
    return key_of(DATE_FOLDERS, spread);
}

std::optional<DateFolders> date_folders_of_key(const QString& key) {
    return value_of_key(DATE_FOLDERS, key);
}
