#pragma once

#include <QString>

// The program's screen settings: window sizes, layout sizes, the colour palette by key, and the
// icons of categories and message types.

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

// Icon shown in front of a category name; "📁" for any name outside the built-in table.
QString category_icon(const QString& category);

// Icon of a message type ("info", "success", "warning", "error"); empty for any other type.
QString message_icon(const QString& msg_type);

// "{icon} {text}": the icon of the type, one blank and the text (the blank alone for unknown
// types).
QString with_message_icon(const QString& text, const QString& msg_type);
