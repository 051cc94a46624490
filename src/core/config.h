#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/ordered_map.hpp>

// A category's rule: which extensions belong to it and which folder receives its files.
struct Rule {
    QStringList extensions;
    QString folder;

    bool operator==(const Rule&) const = default;
};

// Insertion-ordered mappings keyed by category name.
using RuleMap = nlohmann::ordered_map<QString, Rule>;
using CustomRuleMap = nlohmann::ordered_map<QString, QStringList>;
using CategoryCounts = nlohmann::ordered_map<QString, int>;

// The seven built-in categories, in their display order.
extern const RuleMap DEFAULT_RULES;

// The category every file without a matching rule falls into.
inline const QString FALLBACK_CATEGORY = QStringLiteral("其他");
inline const QString FALLBACK_FOLDER = QStringLiteral("其他文件");

struct AppInfo {
    QString name;
    QString version;
    QString website;
    QString notice;
};

extern const AppInfo APP_INFO;
