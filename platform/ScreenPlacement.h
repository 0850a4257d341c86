#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace kryzel {

// `rect` moved (and, where it is larger, cut down) so that it lies inside `area`.
QRect fitInside(const QRect &rect, const QRect &area);

// The part of the screen holding `point` (the nearest screen when none does) that
// windows may use: the screen less its panels and tray hosts.
QRect availableAreaAt(const QPoint &point);

// The available area of the screen a window is on (or will be on).
QRect availableAreaOf(const QWidget *window);

// Keeps a top-level window, frame included, inside the available area of its screen:
// at once, and again once the window manager has put its frame on (until then the
// frame's size is not known).
void keepInsideAvailableArea(QWidget *window);

} // namespace kryzel
