/*
 * Builds a strip of fixed height holding two labels with a stretch between them, and later
 * rewrites and recolours the left one. The constructor creates both labels, so set_status can rely
 * on status_label being set; the version label is filled once and not kept.
 */
#include "gui/app/status_bar.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>

#include "core/platform/app_info.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("status_bar"));
    setProperty("role", QStringLiteral("bar"));
    setFixedHeight(UI_CONFIG.status_bar_height);
    _create_widgets();
}

void StatusBar::_create_widgets() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(15, 0, 15, 0);
    status_label = make_label(QStringLiteral("就绪"), 11, false, QStringLiteral("text_light"));
    status_label->setObjectName(QStringLiteral("status_label"));
    layout->addWidget(status_label);
    layout->addStretch(1);
    auto* version = make_label(
        QStringLiteral("%1 v%2 | 🔒 本地运行，数据安全").arg(APP_INFO.name, APP_INFO.version), 10,
        false, QStringLiteral("text_light"));
    version->setObjectName(QStringLiteral("version_label"));
    layout->addWidget(version);
}

void StatusBar::set_status(const QString& text, const QString& status_type) {
    // Maps a status type to a style tone: "error" becomes "danger". A type that is not listed,
    // "info" among them, falls back to "text_light", the tone the label starts with.
    static const QHash<QString, QString> tones = {
        {QStringLiteral("success"), QStringLiteral("success")},
        {QStringLiteral("warning"), QStringLiteral("warning")},
        {QStringLiteral("error"), QStringLiteral("danger")},
    };
    status_label->setText(with_message_icon(text, status_type));
    set_style_property(status_label, "tone",
                       tones.value(status_type, QStringLiteral("text_light")));
}
