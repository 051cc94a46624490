#include "gui/widgets/theme.h"

#include <QHash>

#include <QTableView>

#include <QHeaderView>

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "gui/widgets/ui_config.h"

namespace {

QString fill(const QString& selector, const QString& background, const QString& hover,
             const QString& text) {
    return QStringLiteral(
               "%1 { background-color: %2; color: %4; border: none; border-radius: 6px;"
               " padding: 2px 12px; }\n"
               "%1:hover { background-color: %3; }\n")
        .arg(selector, background, hover, text);
}

QString outlined(const QString& selector, const QString& text, const QString& border,
                 const QString& hover) {
    return QStringLiteral(
               "%1 { background-color: transparent; color: %2; border: 2px solid %3;"
               " border-radius: 6px; padding: 2px 12px; }\n"
               "%1:hover { background-color: %4; }\n")
        .arg(selector, text, border, hover);
}

QString button_rules() {
    const UiColors& c = UI_CONFIG.colors;
    QString sheet;
    sheet += fill(QStringLiteral("QPushButton"), c.default_button, c.default_button_hover, c.white);
    sheet +=
        fill(QStringLiteral("QPushButton[role=\"primary\"]"), c.primary, c.primary_hover, c.white);
    sheet +=
        fill(QStringLiteral("QPushButton[role=\"success\"]"), c.success, c.success_hover, c.white);
    sheet +=
        fill(QStringLiteral("QPushButton[role=\"warning\"]"), c.warning, c.warning_hover, c.black);
    sheet +=
        fill(QStringLiteral("QPushButton[role=\"danger\"]"), c.danger, c.danger_hover, c.white);
    sheet += outlined(QStringLiteral("QPushButton[role=\"outline\"]"), c.text, c.text_light,
                      c.secondary);
    sheet += outlined(QStringLiteral("QPushButton[role=\"outline_plain\"]"), c.text,
                      c.default_border, c.secondary);
    sheet += outlined(QStringLiteral("QPushButton[role=\"outline_danger\"]"), c.danger, c.danger,
                      c.secondary);
    sheet += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }\n")
                 .arg(c.disabled, c.disabled_text);
    sheet += QStringLiteral("QPushButton:focus { border: 2px solid %1; }\n").arg(c.text);
    // Navigation: the highlight for the page shown, a pale fill under the pointer; each keeps a
    // text colour that reads on its fill, and no frame stays behind once the page changed.
    sheet += QStringLiteral(
                 "QPushButton[nav=\"active\"] { background-color: %1; color: %2; border: none;"
                 " border-radius: 10px; }\n"
                 "QPushButton[nav=\"active\"]:hover { background-color: %4; color: %2; }\n"
                 "QPushButton[nav=\"idle\"] { background-color: transparent; color: %3;"
                 " border: none; border-radius: 10px; }\n"
                 "QPushButton[nav=\"idle\"]:hover { background-color: %5; color: %3; }\n"
                 "QPushButton[nav=\"idle\"]:focus, QPushButton[nav=\"active\"]:focus {"
                 " border: 2px solid %3; }\n")
                 .arg(c.primary, c.white, c.text, c.primary_hover, c.secondary);
    return sheet;
}

QString frame_rules() {
    const UiColors& c = UI_CONFIG.colors;
    return QStringLiteral(
               "QFrame[role=\"page\"] { background-color: %1; }\n"
               "QFrame[role=\"bar\"] { background-color: %2; }\n"
               "QFrame[role=\"panel\"] { background-color: %3; border-radius: 10px; }\n"
               "QFrame[role=\"box\"] { background-color: %3; border-radius: 8px; }\n"
               "QFrame[role=\"plain_panel\"] { background-color: %3; border-radius: 6px; }\n"
               "QFrame[role=\"separator\"] { background-color: %3; }\n"
               "QFrame[role=\"separator_bg\"] { background-color: %1; }\n"
               "QFrame[role=\"deleted_row\"] { background-color: %4; border-radius: 10px; }\n"
               "QFrame[role=\"drop\"] { background-color: %3; border: 2px solid %5;"
               " border-radius: 6px; }\n"
               "QFrame[role=\"drop_hot\"] { background-color: %6; border: 2px solid %7;"
               " border-radius: 6px; }\n"
               "QScrollArea { background-color: transparent; border: none; }\n"
               "QScrollArea[role=\"list\"], QWidget#list_body { background-color: %1; }\n"
               "QWidget#scroll_body { background-color: transparent; }\n")
        .arg(c.bg, c.sidebar, c.secondary, c.deleted_row, c.primary, c.drop_highlight,
             c.primary_hover);
}

QString tone_rules() {
    const UiColors& c = UI_CONFIG.colors;
    QString sheet;
    const QStringList tones = {QStringLiteral("primary"), QStringLiteral("success"),
                               QStringLiteral("warning"), QStringLiteral("danger"),
                               QStringLiteral("text"),    QStringLiteral("text_light")};
    for (const QString& tone : tones) {
        sheet += QStringLiteral("QLabel[tone=\"%1\"] { color: %2; }\n").arg(tone, c.by_key(tone));
    }
    sheet += QStringLiteral("QLabel[tone=\"deleted\"] { color: %1; }\n").arg(c.deleted_text);
    // A notice on a pale amber ground: its dark amber text keeps a contrast of about 5 : 1.
    sheet += QStringLiteral(
                 "QLabel[tone=\"notice\"] { color: %1; background-color: %2;"
                 " border-radius: 4px; padding: 3px 8px; }\n")
                 .arg(c.deleted_text, c.deleted_row);
    return sheet;
}

QString table_rules() {
    const UiColors& c = UI_CONFIG.colors;
    return QStringLiteral(
               "QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
               " border: 1px solid %4; border-radius: 6px; gridline-color: %4;"
               " selection-background-color: %5; selection-color: %1; }\n"
               "QTableView::item { padding: 0 8px; }\n"
               "QHeaderView::section { background-color: %2; color: %3; padding: 6px 8px;"
               " border: none; border-bottom: 2px solid %4; font-weight: bold; }\n"
               "QTableCornerButton::section { background-color: %2; border: none; }\n")
        .arg(c.white, c.secondary, c.text, c.default_border, c.primary);
}

QString input_rules() {
    const UiColors& c = UI_CONFIG.colors;
    return QStringLiteral(
               "QLabel { color: %1; background: transparent; }\n"
               "QLineEdit, QComboBox { background-color: %2; color: %1; border: 2px solid %3;"
               " border-radius: 6px; padding: 0 8px; }\n"
               "QLineEdit:focus, QComboBox:focus { border-color: %4; }\n"
               "QComboBox QAbstractItemView { background-color: %2; color: %1;"
               " selection-background-color: %4; }\n"
               "QProgressBar { background-color: %3; border: none; border-radius: 4px; }\n"
               "QProgressBar::chunk { background-color: %4; border-radius: 4px; }\n"
               "QRadioButton, QCheckBox { color: %1; background: transparent; spacing: 6px; }\n"
               "QRadioButton::indicator, QCheckBox::indicator { width: 14px; height: 14px;"
               " border: 2px solid %3; background-color: %2; }\n"
               "QRadioButton::indicator { border-radius: 9px; }\n"
               "QCheckBox::indicator { border-radius: 4px; }\n"
               "QRadioButton::indicator:checked { border: 5px solid %4; width: 8px; height: 8px;"
               " }\n"
               "QCheckBox::indicator:checked { background-color: %4; border-color: %4;"
               " image: url(:/theme/check.png); }\n"
               "QRadioButton::indicator:hover, QCheckBox::indicator:hover { border-color: %4; }\n"
               "QTabWidget::pane { border: 2px solid %3; border-radius: 6px; }\n"
               "QTabBar::tab { background: %5; color: %1; padding: 8px 18px;"
               " border-top-left-radius: 6px; border-top-right-radius: 6px; }\n"
               "QTabBar::tab:selected { background: %4; color: %6; }\n"
               "QMenuBar { background-color: %5; color: %1; }\n"
               "QDialog, QMainWindow { background-color: %7; }\n")
        .arg(c.text, c.white, c.default_border, c.primary, c.secondary, c.white, c.bg);
}

}  // namespace

QString build_style_sheet() {
    return input_rules() + frame_rules() + tone_rules() + table_rules() + button_rules();
}

void apply_theme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = app.font();
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Segoe UI Emoji")});
#else
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")});
#endif
    font.setPointSize(12);
    app.setFont(font);
    app.setStyleSheet(build_style_sheet());
}

void set_font(QWidget* widget, int point_size, bool bold) {
    QFont font = widget->font();
    font.setPointSize(point_size);
    font.setBold(bold);
    widget->setFont(font);
}

void set_style_property(QWidget* widget, const char* name, const QString& value) {
    if (widget->property(name).toString() == value) {
        return;
    }
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QLabel* make_label(const QString& text, int point_size, bool bold, const QString& tone,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Labels show names from the file system and the user: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    set_font(label, point_size, bold);
    if (!tone.isEmpty()) {
        label->setProperty("tone", tone);
    }
    return label;
}

QPushButton* make_button(const QString& text, int point_size, const QString& role, int width,
                         int height, bool bold, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    set_font(button, point_size, bold);
    if (!role.isEmpty()) {
        button->setProperty("role", role);
    }
    if (width > 0) {
        button->setMinimumWidth(width);  // a longer text widens the button rather than being cut
    }
    if (height > 0) {
        button->setFixedHeight(height);
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);  // Enter activates no button by itself
    // Buttons take the focus from the keyboard only, so that its ring shows where keys act and
    // a click leaves none behind.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QWidget* make_group(QWidget* parent) {
    auto* group = new QFrame(parent);
    return group;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        std::unique_ptr<QLayoutItem> owned(item);
        if (QWidget* widget = item->widget()) {
            std::unique_ptr<QWidget> doomed(widget);
        }
    }
}

QColor tone_colour(const QString& tone) {
    const UiColors& c = UI_CONFIG.colors;
    return QColor(tone == QStringLiteral("deleted") ? c.deleted_text : c.by_key(tone));
}

QString group_tone(const QString& group) {
    static const QHash<QString, QString> tones = {
        {QStringLiteral("将整理"), QStringLiteral("success")},
        {QStringLiteral("成功"), QStringLiteral("success")},
        {QStringLiteral("已撤销"), QStringLiteral("success")},
        {QStringLiteral("已删除副本"), QStringLiteral("success")},
        {QStringLiteral("失败"), QStringLiteral("danger")},
        {QStringLiteral("未能撤销"), QStringLiteral("danger")},
        {QStringLiteral("跳过"), QStringLiteral("deleted")},
        {QStringLiteral("重复"), QStringLiteral("deleted")},
        {QStringLiteral("保留副本"), QStringLiteral("deleted")},
        {QStringLiteral("部分已撤销"), QStringLiteral("deleted")},
        {QStringLiteral("已排除"), QStringLiteral("text_light")},
        {QStringLiteral("未整理"), QStringLiteral("text_light")},
        {QStringLiteral("进行中"), QStringLiteral("primary")},
    };
    return tones.value(group);
}

void style_table(QTableView* view) {
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    // Rows of one height: a hundred thousand of them open and scroll without measuring each.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 14);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QString text_colour_of(const QWidget* widget) {
    widget->ensurePolished();
    return widget->palette().color(widget->foregroundRole()).name().toUpper();
}

// A scrollable list whose rows stack from the top.
QScrollArea* make_list(const QString& name, QVBoxLayout** rows) {
    auto* area = new QScrollArea();
    area->setObjectName(name);
    area->setProperty("role", QStringLiteral("list"));
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("list_body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    area->setWidget(body);
    *rows = layout;
    return area;
}

// Adds a row above the closing stretch of a list made by make_list.
void append_row(QVBoxLayout* rows, QWidget* row, int pad_x, int pad_y_before, int pad_y_after) {
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(pad_x, pad_y_before, pad_x, pad_y_after);
    layout->addWidget(row);
    rows->insertWidget(rows->count() - 1, holder);
}

void clear_rows(QVBoxLayout* rows) {
    QLayoutItem* stretch = rows->takeAt(rows->count() - 1);
    clear_layout(rows);
    rows->addItem(stretch);
}
