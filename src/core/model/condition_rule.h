#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <nlohmann/ordered_map.hpp>

#include "model/enum_words.h"

// What a file is, by its content or its name: what a condition rule's "kind" asks for, and where
// a file no category lists by its extension is sent.
enum class FileKind : quint8 { unknown, image, video, audio, document, archive };

// As the rules file names a condition's kind, and as the window shows it.
inline constexpr EnumWord<FileKind> FILE_KINDS[] = {
    {FileKind::unknown, "", "未知"},          {FileKind::image, "image", "图片"},
    {FileKind::video, "video", "视频"},       {FileKind::audio, "audio", "音频"},
    {FileKind::document, "document", "文档"}, {FileKind::archive, "archive", "压缩包"},
};

// How a category's files are spread over folders by their date below the category folder.
enum class DateFolders : quint8 { none, year, year_month, year_month_day };

inline constexpr EnumWord<DateFolders> DATE_FOLDERS[] = {
    {DateFolders::none, "none", "不分"},
    {DateFolders::year, "year", "按年"},
    {DateFolders::year_month, "year_month", "按年月"},
    {DateFolders::year_month_day, "year_month_day", "按年月日"},
};

// How a rule combines its conditions: every one must hold (the default), or any one.
enum class ConditionMatch : quint8 { all, any };

inline constexpr EnumWord<ConditionMatch> CONDITION_MATCHES[] = {
    {ConditionMatch::all, "all", "全部满足"},
    {ConditionMatch::any, "any", "任一满足"},
};

// A group of conditions in the rules file: it holds when any, all or none of its members hold.
enum class GroupKind : quint8 { any, all, none };

inline constexpr EnumWord<GroupKind> GROUP_KINDS[] = {
    {GroupKind::any, "any", "任一"},
    {GroupKind::all, "all", "全部"},
    {GroupKind::none, "none", "都不"},
};

// Groups nest at most this deep, the rule itself not counted.
inline constexpr int MAX_GROUP_DEPTH = 4;

struct ConditionRule;

// A group's members are conditions as a rule holds them (their name and folder unused).
struct ConditionGroup {
    GroupKind kind = GroupKind::any;
    // No initializer: ConditionRule is not complete here, and one would make the vector's
    // constructor be needed now (clang refuses it).
    std::vector<ConditionRule> members;

    friend bool operator==(const ConditionGroup& a, const ConditionGroup& b);
};

// A rule that sends the files it holds for into a folder of their own, before any category is
// asked. Every condition given must hold (or, with match any, one of them); within a list, any
// entry.
struct ConditionRule {
    QString name = {};
    QString folder = {};  // a template: "发票/{年}"
    QStringList name_contains = {};
    QStringList name_matches = {};        // wildcards * and ? over the whole name
    QStringList extensions = {};          // lower case, with the dot
    std::optional<qint64> min_size = {};  // bytes, inclusive
    std::optional<qint64> max_size = {};
    std::optional<int> older_than_days = {};  // by modification time, from the scan's start
    std::optional<int> newer_than_days = {};
    std::optional<FileKind> kind = {};
    QString rename =
        {};  // a name template for the files it takes ("{年}{月}{日}_{原名}"); empty: none
    // An entry of the rules file that is no rule (an unknown key, a value of the wrong type):
    // why, and the entry's own JSON text, written back as it was. Both empty for a rule.
    QString read_problem = {};
    QByteArray read_text = {};
    // Words of the file's text (compared as name words are), and a regular expression over it
    // whose named groups a template takes as {内容:名字}; empty: not asked.
    QStringList content_contains = {};
    QString content_matches = {};
    ConditionMatch match = ConditionMatch::all;
    std::vector<ConditionGroup> groups = {};  // each one condition more

    bool operator==(const ConditionRule&) const = default;
};

inline bool operator==(const ConditionGroup& a, const ConditionGroup& b) {
    return a.kind == b.kind && a.members == b.members;
}

using ConditionRules = QList<ConditionRule>;
// Category name to how its files go into date folders; categories not named are not spread.
using DateFolderMap = nlohmann::ordered_map<QString, DateFolders>;
// Category name to the name template its files are renamed by (as written; checked where used).
using RenameMap = nlohmann::ordered_map<QString, QString>;
