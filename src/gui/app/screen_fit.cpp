#include "gui/app/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

std::optional<QRect>& test_area() {
    static std::optional<QRect> area;
    return area;
}

// One of the screen's rectangles for the screen a widget is on (the primary one before it has one).
QRect screen_area(const QWidget* near, QRect (QScreen::*which)() const) {
    if (test_area()) {
        return *test_area();
    }
    QScreen* screen = near != nullptr ? near->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? (screen->*which)() : QRect(0, 0, 1280, 720);
}

}  // namespace

void set_available_area_for_tests(std::optional<QRect> area) {
    test_area() = area;
}

QRect available_area(const QWidget* near) {
    return screen_area(near, &QScreen::availableGeometry);
}

QRect whole_screen(const QWidget* near) {
    return screen_area(near, &QScreen::geometry);
}

QRect fit_into(const QRect& area, const QPoint& wanted, const QSize& nominal,
               const QMargins& frame) {
    const QSize room = area.marginsRemoved(frame).size();
    const QSize size = nominal.boundedTo(room);
    const int left = area.left() + frame.left();
    const int top = area.top() + frame.top();
    const int right = area.left() + area.width() - frame.right() - size.width();
    const int bottom = area.top() + area.height() - frame.bottom() - size.height();
    return {QPoint(std::clamp(wanted.x(), left, std::max(left, right)),
                   std::clamp(wanted.y(), top, std::max(top, bottom))),
            size};
}

void keep_inside_area(QWidget* window) {
    const QRect area = available_area(window);
    // The real frame once the window system has given one, the allowance before.
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (frame.isNull()) {
        frame = FRAME_ALLOWANCE;
    }
    const QRect fitted = fit_into(area, inner.topLeft(), inner.size(), frame);
    if (fitted.size() != inner.size()) {
        window->setMinimumSize(window->minimumSize().boundedTo(fitted.size()));
        window->resize(fitted.size());
    }
    if (fitted.topLeft() != inner.topLeft()) {
        window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));  // frame position
    }
}
