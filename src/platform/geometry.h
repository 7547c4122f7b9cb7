#pragma once

// Plain geometry in the program's screen space: one global space with its origin at
// the bottom-left corner of the primary screen, y growing upwards; the origin of a
// panel is its bottom-left corner. Conversion to the window system's top-left space
// happens only in screen_space.h.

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
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midY() const { return origin.y + size.height / 2; }
    // Minimum edges included, maximum edges excluded.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    friend bool operator==(const Rect &, const Rect &) = default;
};

struct Screen {
    Rect frame;
    Rect visibleFrame; // without panels and docks
    friend bool operator==(const Screen &, const Screen &) = default;
};
