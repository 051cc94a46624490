#include "gui/app/sidebar.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/app_info.h"
#include "gui/app/pages.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"

Sidebar::Sidebar(QWidget* parent, std::function<void(const QString&)> on_navigate)
    : QFrame(parent), on_navigate(std::move(on_navigate)) {
    setObjectName(QStringLiteral("sidebar"));
    setProperty("role", QStringLiteral("bar"));
    setMinimumWidth(UI_CONFIG.sidebar_width);  // grows to fit its texts, never narrower
    _create_widgets();
}

void Sidebar::_create_widgets() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_block = _create_title_block();
    layout->addWidget(title_block);

    auto* nav = new QVBoxLayout();
    nav->setContentsMargins(10, 0, 10, 0);
    nav->setSpacing(NAV_SPACING);
    for (const PageInfo& page : page_table()) {  // the first page is shown first
        nav->addWidget(_create_nav_button(page.key, page.nav_text, &page == &page_table().front()));
    }
    nav->addStretch(1);
    layout->addLayout(nav, 1);

    tips_area = new QWidget();
    tips_area->setObjectName(QStringLiteral("tips_area"));
    auto* tips_column = new QVBoxLayout(tips_area);
    tips_column->setContentsMargins(0, 0, 0, 0);
    tips_column->setSpacing(0);
    auto* separator = new QFrame();
    separator->setProperty("role", QStringLiteral("separator"));
    separator->setFixedHeight(2);
    auto* separator_row = new QVBoxLayout();
    separator_row->setContentsMargins(15, 20, 15, 20);
    separator_row->addWidget(separator);
    tips_column->addLayout(separator_row);

    auto* tips_row = new QVBoxLayout();
    tips_row->setContentsMargins(12, 0, 12, 15);
    tips_row->addWidget(_create_tips_box());
    tips_column->addLayout(tips_row);
    layout->addWidget(tips_area);
}

// A low window (a laptop's screen at 150 %) keeps the page buttons whole: the tips give way.
void Sidebar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    int buttons_height = 0;
    for (const auto& [name, button] : buttons) {
        buttons_height += button->sizeHint().height() + NAV_SPACING;
    }
    const int needed =
        title_block->sizeHint().height() + buttons_height + tips_area->sizeHint().height();
    tips_area->setVisible(height() >= needed);
}

QWidget* Sidebar::_create_title_block() {
    auto* block = make_group();
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(15, 20, 15, 25);
    layout->setSpacing(0);
    layout->addWidget(_create_logo(), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* name = make_label(APP_INFO.name, 18, true, QStringLiteral("primary"));
    name->setObjectName(QStringLiteral("app_name_label"));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    auto* version =
        make_label(QStringLiteral("v") + APP_INFO.version, 12, false, QStringLiteral("text_light"));
    layout->addWidget(version, 0, Qt::AlignHCenter);
    return block;
}

QWidget* Sidebar::_create_logo() {
    const QString path = app_icon_path();
    if (QFileInfo::exists(path)) {
        // The icon's own image nearest 48 px at the screen's scale, never a small one enlarged.
        const QPixmap image =
            QIcon(path).pixmap(QSize(48, 48), qApp->devicePixelRatio(), QIcon::Normal);
        if (!image.isNull()) {
            auto* logo = new QLabel();
            logo->setObjectName(QStringLiteral("logo"));
            logo->setPixmap(image);
            logo->setFixedSize(48, 48);
            return logo;
        }
    }
    auto* fallback = make_label(QStringLiteral("📁"), 36);
    fallback->setObjectName(QStringLiteral("logo_fallback"));
    return fallback;
}

QWidget* Sidebar::_create_tips_box() {
    auto* box = new QFrame();
    box->setProperty("role", QStringLiteral("panel"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addWidget(make_label(QStringLiteral("💡 使用提示"), 14, true, QStringLiteral("text")));
    layout->addSpacing(6);
    layout->addWidget(make_label(QStringLiteral("拖放文件夹到右侧区域\n即可快速分类整理文件"), 13,
                                 false, QStringLiteral("text_light")));
    layout->addSpacing(12);
    auto* inner = new QFrame();
    inner->setProperty("role", QStringLiteral("separator_bg"));
    inner->setFixedHeight(1);
    layout->addWidget(inner);
    layout->addSpacing(12);
    layout->addWidget(make_label(QStringLiteral("🔒 所有操作均在本地完成，\n    不收集任何用户数据"),
                                 13, false, QStringLiteral("text_light")));
    return box;
}

QPushButton* Sidebar::_create_nav_button(const QString& page_name, const QString& text,
                                         bool active) {
    auto* button = make_button(text, 15, QString(), 0, 50);
    button->setObjectName(QStringLiteral("nav_") + page_name);
    button->setProperty("nav", active ? QStringLiteral("active") : QStringLiteral("idle"));
    connect(button, &QPushButton::clicked, this, [this, page_name] { _on_click(page_name); });
    buttons[page_name] = button;
    return button;
}

void Sidebar::_on_click(const QString& page_name) {
    if (page_name == current_page) {
        return;
    }
    for (const auto& [name, button] : buttons) {
        set_style_property(button, "nav",
                           name == page_name ? QStringLiteral("active") : QStringLiteral("idle"));
    }
    current_page = page_name;
    if (on_navigate) {
        on_navigate(page_name);
    }
}
