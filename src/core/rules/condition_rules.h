#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "model/condition_rule.h"
#include "model/content_facts.h"
#include "rules/folder_template.h"
#include "rules/name_template.h"

// What a condition rule is asked about one file.
struct FileFacts {
    const QString& name;
    const QString& lower_extension;  // with its dot; empty when the name has none
    qint64 size;
    qint64 mtime_ns;                 // -1 when unknown: no age condition holds then
    std::function<FileKind()> kind;  // asked only by a rule with a kind
    // What the file's text told, once read; nothing before (a condition on the text is then not
    // known), and for a file whose text is not read (it holds none of the words).
    const ContentFacts* content = nullptr;

    // The name as rules compare it, made once for all the rules that ask.
    const QString& comparable() const;
    mutable std::optional<QString> comparable_text = {};  // comparable()'s, once made
};

// Whether conditions hold for a file: known, or not known before its text is read.
enum class Truth : quint8 { no, yes, unknown };

struct CompiledConditions;
struct CompiledGroup {
    GroupKind kind;
    std::vector<CompiledConditions> members;
};

// A rule's conditions (or a group member's) made ready for matching: names comparable, the
// pattern over the text compiled.
struct CompiledConditions {
    ConditionRule given;     // the sizes, ages, extensions and kind as given
    QStringList contains;    // comparable
    QStringList patterns;    // comparable
    QStringList text_words;  // comparable
    std::vector<CompiledGroup> groups;

    static CompiledConditions compile(const ConditionRule& conditions);
    // Whether they hold (all of them, or any with match any); ages count back from now_ns.
    Truth truth(const FileFacts& file, qint64 now_ns) const;
};

// A condition rule made ready for matching: its conditions compiled, its templates parsed.
struct CompiledConditionRule {
    ConditionRule rule;
    std::optional<FolderTemplate> folder;  // nothing when the template is invalid
    std::optional<NameTemplate> rename;    // the files' new names; nothing for none (or invalid)
    QString problem;                       // why the rule is ignored; empty when it is not
    CompiledConditions conditions;

    static CompiledConditionRule compile(const ConditionRule& rule);
    // Whether the conditions hold for the file; ages count back from now_ns.
    bool holds(const FileFacts& file, qint64 now_ns) const;
    Truth truth(const FileFacts& file, qint64 now_ns) const;
};

// Whether a rule (its groups included) asks anything of a file's text.
bool asks_text(const ConditionRule& rule);
// The words (comparable) and patterns of a rule's text conditions, its groups' included, added
// to the lists (each once).
void text_questions(const ConditionRule& rule, QStringList& words, QStringList& patterns);
// Why a pattern over the text cannot be used ("正则表达式无效：…"); empty when it can.
QString text_pattern_problem(const QString& pattern);
// The pattern as a rule matches it over a file's text.
QRegularExpression text_pattern(const QString& pattern);

// The text shown for an invalid template: "文件夹模板无效：{reason}".
QString template_problem_text(const QString& reason);

// One problem of a condition rule: where in it as the rules file writes it (a key, "any[0].kind";
// empty for the rule itself) and what ("正则表达式无效：…").
struct RuleProblem {
    QString place;
    QString text;
};

// Whether a condition rule read from a file or entered can be used, or why not (its first
// problem): an entry of the file that is no rule, an invalid template or pattern, days out of
// range, no condition at all, groups empty or nested too deep.
Result<void> check_condition_rule(const ConditionRule& rule);
// Every problem of a rule, in that order.
QList<RuleProblem> condition_rule_problems(const ConditionRule& rule);
// Whether a rule asks anything of a file (its name, folder and new name ask nothing).
bool has_conditions(const ConditionRule& rule);
// Whether a rule's conditions go beyond what the editor shows: it has groups.
bool is_advanced(const ConditionRule& rule);
inline const QString ADVANCED_CONDITIONS_TEXT = QStringLiteral("高级条件（在规则文件中编辑）");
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
