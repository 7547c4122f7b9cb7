#pragma once

namespace platform {

// Plain geometry in the window system's global screen space, as Qt gives it: the origin
// at the top-left corner of the virtual desktop, x growing rightwards and y downwards; the
// origin of a panel is its top-left corner. Pure values, so that placement is testable
// without a display.

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

struct Rect {
    Point origin; // the top-left corner
    Size size;

    double left() const { return origin.x; }
    double top() const { return origin.y; }
    // One past the last column and row, as QRectF counts them.
    double right() const { return origin.x + size.width; }
    double bottom() const { return origin.y + size.height; }
    double centreY() const { return origin.y + size.height / 2; }
    // The left and top edges included, the right and bottom edges excluded.
    bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
    friend bool operator==(const Rect &, const Rect &) = default;
};

struct Screen {
    Rect geometry; // the whole screen
    Rect available; // without panels and docks (QScreen::availableGeometry)
    friend bool operator==(const Screen &, const Screen &) = default;
};

} // namespace platform
