#include "gui/widgets/ui_config.h"

#include <QHash>

const UiConfig UI_CONFIG = {
    /*window=*/{QStringLiteral("Ordvale"), 1200, 800, 1000, 750},
    /*colors=*/
    {
        QStringLiteral("#1E90FF"),  // primary
        QStringLiteral("#4169E1"),  // primary_hover
        QStringLiteral("#F0F8FF"),  // secondary
        QStringLiteral("#28A745"),  // success
        QStringLiteral("#FFC107"),  // warning
        QStringLiteral("#DC3545"),  // danger
        QStringLiteral("#2C3E50"),  // text
        QStringLiteral("#7F8C8D"),  // text_light
        QStringLiteral("#FFFFFF"),  // bg
        QStringLiteral("#F8F9FA"),  // sidebar
        QStringLiteral("#218838"),  // success_hover
        QStringLiteral("#E0A800"),  // warning_hover
        QStringLiteral("#C82333"),  // danger_hover
        QStringLiteral("#E8F4FF"),  // drop_highlight
        QStringLiteral("#FFF3CD"),  // deleted_row
        QStringLiteral("#856404"),  // deleted_text
        QStringLiteral("#FFFFFF"),  // white
        QStringLiteral("#000000"),  // black
        QStringLiteral("#3B8ED0"),  // default_button
        QStringLiteral("#36719F"),  // default_button_hover
        QStringLiteral("#C9D6E3"),  // default_border
        QStringLiteral("#B8C4CE"),  // disabled
        QStringLiteral("#EEF2F5"),  // disabled_text
    },
    /*sidebar_width=*/200,
    /*status_bar_height=*/50,
};

QString UiColors::by_key(const QString& key) const {
    const QHash<QString, const QString*> keys = {
        {QStringLiteral("primary"), &primary},
        {QStringLiteral("primary_hover"), &primary_hover},
        {QStringLiteral("secondary"), &secondary},
        {QStringLiteral("success"), &success},
        {QStringLiteral("warning"), &warning},
        {QStringLiteral("danger"), &danger},
        {QStringLiteral("text"), &text},
        {QStringLiteral("text_light"), &text_light},
        {QStringLiteral("bg"), &bg},
        {QStringLiteral("sidebar"), &sidebar},
    };
    const QString* colour = keys.value(key, nullptr);
    return colour ? *colour : QString();
}

QString category_icon(const QString& category) {
    static const QHash<QString, QString> icons = {
        {QStringLiteral("图片"), QStringLiteral("\U0001F5BC\uFE0F")},
        {QStringLiteral("文档"), QStringLiteral("📄")},
        {QStringLiteral("视频"), QStringLiteral("🎬")},
        {QStringLiteral("音乐"), QStringLiteral("🎵")},
        {QStringLiteral("压缩包"), QStringLiteral("📦")},
        {QStringLiteral("安装包"), QStringLiteral("💿")},
        {QStringLiteral("代码文件"), QStringLiteral("💻")},
    };
    return icons.value(category, QStringLiteral("📁"));
}

QString message_icon(const QString& msg_type) {
    static const QHash<QString, QString> icons = {
        {QStringLiteral("info"), QStringLiteral("\u2139\uFE0F")},
        {QStringLiteral("success"), QStringLiteral("✅")},
        {QStringLiteral("warning"), QStringLiteral("\u26A0\uFE0F")},
        {QStringLiteral("error"), QStringLiteral("❌")},
    };
    return icons.value(msg_type);
}

QString with_message_icon(const QString& text, const QString& msg_type) {
    return message_icon(msg_type) + QLatin1Char(' ') + text;
}
