#pragma once

#include "geometry.h"

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

// The window system's screens and pointer, converted to the program's y-up space.
namespace ScreenSpace {

// Height of the primary screen, the pivot of the conversion (0 without screens).
double primaryHeight();

// Every screen with its frame and available (visible) area, in the system's order.
std::vector<Screen> screens();
// The primary screen, or nothing when there is none.
std::optional<Screen> mainScreen();

// The pointer's position.
Point pointerLocation();

// Conversions for a box of the given height: y-up bottom-left origin <-> top-left.
QPoint toWindowSystem(Point origin, double height);
Point fromWindowSystem(QPointF topLeft, double height);
Rect fromWindowSystem(const QRectF &rect);

} // namespace ScreenSpace
