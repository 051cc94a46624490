#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "model/condition_rule.h"
#include "rules/folder_template.h"
#include "rules/name_template.h"

// What a condition rule is asked about one file.
struct FileFacts {
    const QString& name;
    const QString& lower_extension;  // with its dot; empty when the name has none
    qint64 size;
    qint64 mtime_ns;                 // -1 when unknown: no age condition holds then
    std::function<FileKind()> kind;  // asked only by a rule with a kind

    // The name as rules compare it, made once for all the rules that ask.
    const QString& comparable() const;
    mutable std::optional<QString> comparable_text = {};  // comparable()'s, once made
};

// A condition rule made ready for matching: its names comparable, its folder template parsed.
struct CompiledConditionRule {
    ConditionRule rule;
    std::optional<FolderTemplate> folder;  // nothing when the template is invalid
    std::optional<NameTemplate> rename;    // the files' new names; nothing for none (or invalid)
    QString problem;                       // why the rule is ignored; empty when it is not
    QStringList contains;                  // comparable
    QStringList patterns;                  // comparable

    static CompiledConditionRule compile(const ConditionRule& rule);
    // Whether every condition holds for the file; ages count back from now_ns.
    bool holds(const FileFacts& file, qint64 now_ns) const;
};

// The text shown for an invalid template: "文件夹模板无效：{reason}".
QString template_problem_text(const QString& reason);

// Whether a condition rule read from a file or entered can be used, or why not: an entry of the
// file that is no rule, an invalid template, days out of range, no condition at all.
Result<void> check_condition_rule(const ConditionRule& rule);
// Whether a rule asks anything of a file (its name, folder and new name ask nothing).
bool has_conditions(const ConditionRule& rule);
inline const QString NO_CONDITION_PROBLEM = QStringLiteral("没有任何条件");

// The ages a condition may ask for, in days; a rule asking for another is ignored.
inline constexpr int MIN_AGE_DAYS = 1;
inline constexpr int MAX_AGE_DAYS = 36500;
inline const QString AGE_DAYS_PROBLEM = QStringLiteral("天数应在 1 到 36500 之间");

// The names of kinds as the rules file writes them ("image"), and back.
QString kind_key(FileKind kind);
std::optional<FileKind> kind_of_key(const QString& key);
// The kinds in the order the editor offers them, and their shown names ("图片").
QList<FileKind> condition_kinds();
QString kind_text(FileKind kind);

// A rule's conditions in words: "名称包含 发票 或 invoice；不小于 1.0 MB"; "所有文件" for none;
// "条件无法读取" for an entry of the rules file that is no rule.
QString condition_words(const ConditionRule& rule);
// How a category spreads its files, in words: "按年月"; "不分" for none.
QString date_folders_text(DateFolders spread);

QString date_folders_key(DateFolders spread);
std::optional<DateFolders> date_folders_of_key(const QString& key);
