#pragma once

#include <QColor>

#include <QString>

class QApplication;
class QLabel;
class QTableView;
class QPushButton;
class QWidget;
class QLayout;
class QScrollArea;
class QVBoxLayout;

// Fusion style, the application font and the one style sheet built from the UI_CONFIG palette.
void apply_theme(QApplication& app);
QString build_style_sheet();

// Point size and weight of one widget (an application style sheet stops fonts from inheriting).
void set_font(QWidget* widget, int point_size, bool bold = false);

// Sets a style property the sheet keys on ("role", "tone", "nav") and re-polishes the widget.
void set_style_property(QWidget* widget, const char* name, const QString& value);

// A label with font and palette tone ("text", "text_light", "primary", "danger", ...).
QLabel* make_label(const QString& text, int point_size, bool bold = false,
                   const QString& tone = QString(), QWidget* parent = nullptr);

// A button with a style role ("primary", "success", "outline", ...; empty for the theme default).
QPushButton* make_button(const QString& text, int point_size, const QString& role, int width,
                         int height, bool bold = false, QWidget* parent = nullptr);

// A transparent frame for grouping, without margins.
QWidget* make_group(QWidget* parent = nullptr);

// Removes and destroys every item of a layout.
void clear_layout(QLayout* layout);

// A palette key's colour ("success", "danger", "deleted" for the dark amber of warnings in text,
// "text_light", …).
QColor tone_colour(const QString& tone);
// The tone of a table's state word by its group's name: 成功 green, 失败 red, 跳过 amber, ….
QString group_tone(const QString& group);
// A table in the window's theme: its header, row height and padding, alternating rows.
void style_table(QTableView* view);

// The foreground colour a widget is drawn with, as "#rrggbb" (read by tests and checks).
QString text_colour_of(const QWidget* widget);

// A vertically scrollable list on the page background; rows go into *rows, stacked from the top.
QScrollArea* make_list(const QString& name, QVBoxLayout** rows);

// Adds a row below the others, with pad x and pad y (before, after) around it.
void append_row(QVBoxLayout* rows, QWidget* row, int pad_x, int pad_y_before, int pad_y_after);

// Destroys every row of a list made by make_list.
void clear_rows(QVBoxLayout* rows);
