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
