#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace kryzel {

// `rect` moved (and, where it is larger, cut down) so that it lies inside `area`.
QRect fitInside(const QRect &rect, const QRect &area);

// Where a window of the `wanted` size stands beside `other` inside `area`: to its right
// or left, else below or above it, cut down to the room there but never below `least`;
// over part of it only where no side has that much room. All frames.
QRect placeBeside(const QRect &other, const QSize &wanted, const QSize &least, const QRect &area);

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
