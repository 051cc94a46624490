#include "gui/widgets/page_scroll.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/widgets/theme.h"

QVBoxLayout* make_scrolling_page(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("page_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = make_group();
    body->setProperty("role", QStringLiteral("page"));  // the page's own ground, not the scroll's
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    return column;
}
