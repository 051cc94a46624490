#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "rules/condition_rules.h"

// Where a rules file's document is not of the rules file's shape, in words that name the place:
// "condition_rules[0] 中未知的键「patterns」", "custom_rules 应为对象".

enum class ShapeCheck : quint8 {
    // As the window reads its own file: members it does not know are passed over, and each
    // condition rule is read on its own (one that is no rule is shown invalid, never the file).
    own_file,
    // As a file given to a command is read: every key must be known, every rule a rule.
    given_file,
};

// The first place where the document is not a rules file's; empty when it is one.
QString rules_file_shape_problem(const nlohmann::ordered_json& root, ShapeCheck check);

// Why one entry of condition_rules is no condition rule as the file writes them (an unknown key,
// a value of the wrong type, a missing name or folder), without the place; empty when it is one.
QString condition_entry_problem(const nlohmann::ordered_json& entry);

// One problem of a condition rule's entry: where in it (a key, "any[0].kind"; empty for the
// entry itself) and what ("应为文本的列表", UNKNOWN_KEY, "缺少「name」").
using EntryProblem = RuleProblem;
inline const QString UNKNOWN_KEY = QStringLiteral("未知的键");
// Every problem of an entry of condition_rules (depth 0) or of a group's member (deeper).
QList<EntryProblem> condition_entry_problems(const nlohmann::ordered_json& entry, int depth = 0);

// Every place where the document is not a rules file's as a command reads a given file (every
// key known, every rule a rule): "condition_rules[2].kind" and "应为 image、…", "custom_rules" and
// "应为对象", "colour" and UNKNOWN_KEY.
QList<RuleProblem> rules_file_problems(const nlohmann::ordered_json& root);
