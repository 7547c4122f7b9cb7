#pragma once

#include "hud_render.h"

#include <string>

// Small builders for recognizer tests: a flat status-bar image (no scene, no noise, so
// equal labels score exactly alike) and level displays placed by their frame origin.
namespace hudtest {

// A level display: the digit text, its scale and its frame origin in image pixels.
struct Placement {
    std::string text;
    double scale = 1.0;
    int x = 0;
    int y = 0;
};

inline HudImage flatImage(int width = 288, int height = 216)
{
    HudOptions options;
    options.width = width;
    options.height = height;
    options.background = false;
    return renderScene(options);
}

inline void draw(HudImage &image, const Placement &p)
{
    drawDigits(image.rgba.data(), image.width, image.height, static_cast<std::ptrdiff_t>(image.width) * 4, p.text,
               p.scale, p.x, p.y);
}

inline HudImage flatWith(const Placement &p, int width = 288, int height = 216)
{
    HudImage image = flatImage(width, height);
    draw(image, p);
    return image;
}

// The image pixel the reader samples for frame unit (fx, fy) of a display.
inline Point samplePixel(const Placement &p, int fx, int fy)
{
    return {p.x + unitPixel(fx, p.scale), p.y + unitPixel(fy, p.scale)};
}

} // namespace hudtest
