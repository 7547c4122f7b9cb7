#pragma once

#include "platform/geometry.h"

#include <QPoint>
#include <QRectF>

#include <optional>
#include <vector>

namespace platform {

// The window system's screens and pointer as plain values, in Qt's global coordinates.
namespace ScreenSpace {

// Every screen with its whole and its available area, in the system's order.
std::vector<Screen> screens();
// The primary screen, or nothing when there is none.
std::optional<Screen> mainScreen();

// The pointer's position.
Point pointerLocation();

// Between the plain values and Qt's: a point rounded to whole pixels, and a rectangle.
QPoint toQPoint(Point point);
Rect fromQRectF(const QRectF &rect);

} // namespace ScreenSpace

} // namespace platform
