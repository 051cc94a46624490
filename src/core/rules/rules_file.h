#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "model/condition_rule.h"
#include "model/result.h"
#include "model/rule.h"

// The rules file's name, in the config folder (or where the program starts, as earlier versions
// kept it).
inline const QString RULES_FILE_NAME = QStringLiteral("user_rules.json");

// The rules file every store of this process reads unless told another: the one set (the program
// sets the user's, user_rules_path), else RULES_FILE_NAME in the working directory.
QString default_rules_file();
void set_default_rules_file(const QString& path);

// The five user layers laid over the built-in rules, as stored in the rules file.
struct RuleLayers {
    CustomRuleMap custom_rules;
    RuleMap user_modified_rules;
    QStringList deleted_categories;
    ConditionRules condition_rules;   // written only when there are any
    DateFolderMap date_folders;       // written only when there are any
    RenameMap rename_templates = {};  // written only when there are any
    // Names of folders of loose photos beside those the program knows (scan/camera_folders),
    // written only when there are any.
    QStringList camera_folders = {};
};

// Reads the layers from a rules file (or from a listing of `rules --json`, as the rules of its
// effect). A missing, unreadable or malformed file (bad UTF-8, a
// byte-order mark, invalid JSON, a top level that is no object, members of another shape) gives
// empty layers; members it does not know are passed over. An entry of condition_rules that is
// no rule (an unknown key, a value of the wrong type) is kept with why (read_problem), so that
// it is shown invalid, ignored and written back as it was.
RuleLayers read_rules_file(const QString& path);

// Whether the file may be used as a given rules file, or why not (code invalid for one that is
// read but holds what is no rule): missing, unreadable, malformed, a key it does not know or a
// value of the wrong type anywhere, or a condition rule that would be ignored (an invalid
// template, no condition), each named with its place ("规则文件无效：condition_rules[0]
// 中未知的键「patterns」").
Result<void> check_rules_file(const QString& path);

// Every problem of a file given as a rules file, one a line with its place
// ("condition_rules[2].content_matches：正则表达式无效：…"); none for a file that may be used. A
// file that cannot be read, or is no JSON, gives one line saying so. Files of either form that
// check_rules_file takes (a rules file, a listing of `rules --json`) are checked.
QStringList rules_file_problem_lines(const QString& path);

// The file's text: ordered JSON, two-space indent, non-ASCII unescaped, platform line endings.
QByteArray rules_file_text(const RuleLayers& layers);

// Condition rules as the file writes them.
nlohmann::ordered_json condition_rules_json(const ConditionRules& rules);

// Replaces the file atomically with the layers; after a failure the old file is left as it was.
Result<void> write_rules_file(const QString& path, const RuleLayers& layers);

// The user's rules file in the application's config folder (made when missing), so that the rules
// follow the user wherever the program is started from. A rules file in the working directory,
// where earlier versions kept it, is copied there once when the config folder has none. Gives
// the working directory's file when the config folder cannot be used.
QString user_rules_path();
