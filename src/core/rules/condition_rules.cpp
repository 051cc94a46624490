#include "rules/condition_rules.h"

#include "platform/size_text.h"
#include "rules/name_match.h"

#include <algorithm>

namespace {

constexpr qint64 NS_PER_DAY = 86400LL * 1000 * 1000 * 1000;

}  // namespace

const QString& FileFacts::comparable() const {
    if (!comparable_text) {
        comparable_text = comparable_name(name);
    }
    return *comparable_text;
}

QString template_problem_text(const QString& reason) {
    return QStringLiteral("文件夹模板无效：%1").arg(reason);
}

bool days_allowed(const std::optional<int>& days) {
    return !days || (*days >= MIN_AGE_DAYS && *days <= MAX_AGE_DAYS);
}

bool has_conditions(const ConditionRule& rule) {
    return !rule.name_contains.isEmpty() || !rule.name_matches.isEmpty() ||
           !rule.extensions.isEmpty() || rule.min_size || rule.max_size || rule.older_than_days ||
           rule.newer_than_days || rule.kind;
}

Result<void> check_condition_rule(const ConditionRule& rule) {
    if (!rule.read_problem.isEmpty()) {
        return Failure{FailureCode::invalid, rule.read_problem};
    }
    const Result<FolderTemplate> folder = FolderTemplate::parse(rule.folder);
    if (!folder) {
        return Failure{FailureCode::invalid, template_problem_text(folder.error())};
    }
    if (!days_allowed(rule.older_than_days) || !days_allowed(rule.newer_than_days)) {
        return Failure{FailureCode::invalid, AGE_DAYS_PROBLEM};
    }
    if (!rule.rename.isEmpty()) {
        if (const Result<NameTemplate> rename = NameTemplate::parse(rule.rename); !rename) {
            return Failure{FailureCode::invalid,
                           QStringLiteral("重命名模板无效：%1").arg(rename.error())};
        }
    }
    if (!has_conditions(rule)) {
        // It would take every file.
        return Failure{FailureCode::invalid, NO_CONDITION_PROBLEM};
    }
    return {};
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
    for (const QString& word : rule.name_contains) {
        compiled.contains.append(comparable_name(word));
    }
    for (const QString& pattern : rule.name_matches) {
        compiled.patterns.append(comparable_name(pattern));
    }
    return compiled;
}

bool CompiledConditionRule::holds(const FileFacts& file, qint64 now_ns) const {
    if (!rule.extensions.isEmpty() && !rule.extensions.contains(file.lower_extension)) {
        return false;
    }
    if ((rule.min_size && file.size < *rule.min_size) ||
        (rule.max_size && file.size > *rule.max_size)) {
        return false;
    }
    if (rule.older_than_days || rule.newer_than_days) {
        if (file.mtime_ns < 0) {
            return false;
        }
        // Both times lie after 1970 and the days within MAX_AGE_DAYS: nothing here overflows.
        const qint64 age = now_ns - file.mtime_ns;
        if ((rule.older_than_days && age <= qint64{*rule.older_than_days} * NS_PER_DAY) ||
            (rule.newer_than_days && age >= qint64{*rule.newer_than_days} * NS_PER_DAY)) {
            return false;
        }
    }
    if (!contains.isEmpty() || !patterns.isEmpty()) {
        const QString& name = file.comparable();
        const bool contained = contains.isEmpty() || std::any_of(contains.begin(), contains.end(),
                                                                 [&](const QString& word) {
                                                                     return name.contains(word);
                                                                 });
        const bool matched =
            patterns.isEmpty() ||
            std::any_of(patterns.begin(), patterns.end(),
                        [&](const QString& pattern) { return wildcard_matches(pattern, name); });
        if (!contained || !matched) {
            return false;
        }
    }
    return !rule.kind || (file.kind && file.kind() == *rule.kind);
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
    return parts.isEmpty() ? QStringLiteral("所有文件") : parts.join(QStringLiteral("；"));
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
