#pragma once

#include "hud/core/hud.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Draws the game's level display ("Lv." followed by light digits) into RGBA buffers,
// for tests, benchmarks and the stand-in game window. Pure C++, deterministic.
//
// Geometry follows the reader: the label frame is 60 × 23 units with its origin at the
// top-left; at scale s one unit is s pixels, and unit (fx, fy) of a frame whose origin
// is pixel (x, y) shows at least at pixel (x + int((fx + 0.5) * s), y + int((fy + 0.5) * s)),
// the pixel the reader samples for it. The label's strokes run through HUD::ink and
// leave HUD::gaps dark; digit i fills the 8 × 5 cells of 2 × 2 units starting at unit
// x = 28 + 10 i, y = 4, each cell with the brightness that makes the reader's cell value
// equal the digit's template value (HUD::digits()). Behind it all lies a dark plate.

// An RGBA image (bytes R, G, B, A; rows top to bottom, 4 × width bytes per row).
struct HudImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    HUD::RgbaView view() const { return {rgba.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4}; }
    std::uint8_t *pixel(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    // Sets pixel (x, y) to grey v (R = G = B = v, opaque): its whiteness becomes v.
    void setGrey(int x, int y, std::uint8_t v);
};

struct HudOptions {
    int width = 288; // image size in pixels
    int height = 216;
    double scale = 1.0; // pixels per frame unit
    // The label frame's origin in crop pixels: the crop is the image's bottom-left
    // min(width, 288) × min(height, 216) corner, so crop row 0 is image row height - crop height.
    // A negative y puts the frame's bottom 3 units above the crop's bottom edge.
    int x = 8;
    int y = -1;
    std::uint64_t seed = 1;
    // true: a game-like scene (sky, status bar, coloured gauges and icons, mild noise)
    // under the crisply drawn level display;
    // false: a flat dark fill in the status bar's colour, no noise.
    bool background = true;
};

// The pixel offset from the frame's origin of unit coordinate `unit` at `scale`: the
// pixel the reader samples for it.
int unitPixel(int unit, double scale);

// The frame origin in image pixels that `options` asks for.
struct Point {
    int x = 0;
    int y = 0;
};
Point frameOrigin(const HudOptions &options);

// An image showing `level` (drawn in decimal, so 1 to 3 digits for 1-999; negative
// levels are drawn as "0").
HudImage renderHud(std::int64_t level, const HudOptions &options = {});
// An image showing any digit string after the label, e.g. "05" or "1234"; a character
// that is not a digit leaves its place empty.
HudImage renderDigits(std::string_view digits, const HudOptions &options = {});
// The scene alone, without a level display.
HudImage renderScene(const HudOptions &options = {});

// Draws the plate, the label and `level` onto an existing RGBA buffer (bytes R, G, B, A),
// the frame's origin at buffer pixel (x, y). Everything outside the buffer is clipped.
void drawHud(std::uint8_t *rgba, int width, int height, std::ptrdiff_t stride, std::int64_t level, double scale, int x,
             int y);
// The same with any digit string.
void drawDigits(std::uint8_t *rgba, int width, int height, std::ptrdiff_t stride, std::string_view digits, double scale,
                int x, int y);
