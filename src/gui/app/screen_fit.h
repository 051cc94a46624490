#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// The part of the screen a window may use (without taskbar and panels) for a window that opens
// near this widget (its screen, or the primary one).
QRect available_area(const QWidget* near = nullptr);

// The whole screen (the available area under the test seam), for centring as the program always
// has: on the screen, then kept inside the available area.
QRect whole_screen(const QWidget* near = nullptr);

// Test seam: an available area to use instead of the screen's; nothing restores the screen's.
void set_available_area_for_tests(std::optional<QRect> area);

// Room the window system's frame takes around a window's contents (title bar and borders) when
// the real frame is not known yet (before the first show).
inline constexpr QMargins FRAME_ALLOWANCE{8, 32, 8, 8};

// Where a window of nominal size goes: size and place of its contents. The nominal size where the
// area holds it with its frame, otherwise as large as the area allows; placed at wanted when the
// window with its frame lies inside the area there, otherwise moved just far enough inside.
QRect fit_into(const QRect& area, const QPoint& wanted, const QSize& nominal,
               const QMargins& frame = FRAME_ALLOWANCE);

// Moves (and where needed shrinks) a shown or about to be shown window into the available area.
void keep_inside_area(QWidget* window);
