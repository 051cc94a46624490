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

struct UiWindowConfig {
    QString title;
    int width;
    int height;
    int min_width;
    int min_height;
};

struct UiColors {
    QString primary;
    QString primary_hover;
    QString secondary;
    QString success;
    QString warning;
    QString danger;
    QString text;
    QString text_light;
    QString bg;
    QString sidebar;
    // Fixed colours outside the palette, each used by one kind of element.
    QString success_hover;
    QString warning_hover;
    QString danger_hover;
    QString drop_highlight;
    QString deleted_row;
    QString deleted_text;
    QString white;
    QString black;
    // The theme's own defaults for what no screen colours itself.
    QString default_button;
    QString default_button_hover;
    QString default_border;
    QString disabled;
    QString disabled_text;

    // Looks a palette colour up by its key ("primary", "text_light", ...); empty when unknown.
    QString by_key(const QString& key) const;
};

struct UiConfig {
    UiWindowConfig window;
    UiColors colors;
    int sidebar_width;
    int status_bar_height;
};

extern const UiConfig UI_CONFIG;

struct AppInfo {
    QString name;
    QString version;
    QString website;
    QString notice;
};

extern const AppInfo APP_INFO;

// Icon shown in front of a category name; "📁" for any name outside the built-in table.
QString category_icon(const QString& category);

// Icon of a message type ("info", "success", "warning", "error"); empty for any other type.
QString message_icon(const QString& msg_type);

// "{icon} {text}": the icon of the type, one blank and the text (the blank alone for unknown
// types).
QString with_message_icon(const QString& text, const QString& msg_type);
