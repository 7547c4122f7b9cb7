#include "hud_render.h"

#include "hud/core/hud_detail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

struct Rgb {
    int r, g, b;
};

// The status bar behind the level display: dark, but well above near-black.
constexpr Rgb barColour{24, 28, 38};
constexpr Rgb labelColour{255, 255, 255};

constexpr int frameUnitsWide = 60;
constexpr int frameUnitsHigh = 23;
constexpr int plateMargin = 2; // units of plate around the frame

// The strokes of "Lv." in frame units; each passes through the ink points of its letter.
struct Segment {
    double x0, y0, x1, y1;
};
constexpr std::array<Segment, 8> strokes = {{
    {9, 9, 9, 17}, // L upright
    {9, 17, 13, 17}, // L foot
    {15, 10, 16, 12},
    {16, 12, 17, 15},
    {17, 15, 18, 16}, // v, left arm
    {20, 10, 19, 13},
    {19, 13, 18, 16}, // v, right arm
    {23, 17, 23, 18}, // full stop
}};
constexpr double strokeRadius = 0.55;

double distanceToSegment(double px, double py, const Segment &s)
{
    double vx = s.x1 - s.x0, vy = s.y1 - s.y0;
    double wx = px - s.x0, wy = py - s.y0;
    double len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0.0;
    double dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

bool onStroke(int ux, int uy)
{
    for (const Segment &s : strokes)
        if (distanceToSegment(ux, uy, s) <= strokeRadius)
            return true;
    return false;
}

// splitmix64: small, fast and the same everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
};

struct Canvas {
    std::uint8_t *data;
    int width, height;
    std::ptrdiff_t stride;

    void put(int x, int y, Rgb c) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        std::uint8_t *p = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
        p[0] = static_cast<std::uint8_t>(std::clamp(c.r, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(c.b, 0, 255));
        p[3] = 255;
    }
    void fill(int x0, int y0, int x1, int y1, Rgb c) const
    {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, width), y1 = std::min(y1, height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                put(x, y, c);
    }
    void disc(int cx, int cy, int radius, Rgb c) const
    {
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    put(x, y, c);
    }
};

// For each pixel offset 0..count-1 from the frame's origin along one axis, the unit it
// shows (or -1 beyond `units`). Every unit's sampled pixel shows that unit; the pixels
// between samples show the unit their centre lies in. Below scale 1 two units can share
// a pixel; the later one is shown.
std::vector<int> unitsAlong(int count, double scale, int units)
{
    std::vector<int> table(static_cast<std::size_t>(std::max(count, 0)), -1);
    for (int p = 0; p < count; ++p) {
        int u = static_cast<int>((p + 0.5) / scale);
        table[static_cast<std::size_t>(p)] = u < units ? u : -1;
    }
    for (int u = 0; u < units; ++u) {
        int p = unitPixel(u, scale);
        if (p >= 0 && p < count)
            table[static_cast<std::size_t>(p)] = u;
    }
    return table;
}

// The whiteness a unit of a digit cell gets so that the cell's four units add up to the
// template value: the reader's cell value is (9 D + 250) div 500 with D the sum of
// min(max(p - 90, 0), 125) over the four units; D = 500 v / 9 (rounded) sits in the
// middle of the range that gives v, so mild noise cannot move it.
std::array<int, 4> cellUnits(int v)
{
    std::array<int, 4> p{-1, -1, -1, -1}; // -1: leave the plate
    if (v <= 0)
        return p;
    if (v >= 9)
        return {240, 240, 240, 240};
    int d = (1000 * v + 9) / 18;
    for (int k = 0; k < 4; ++k)
        p[static_cast<std::size_t>(k)] = 90 + d / 4 + (k < d % 4 ? 1 : 0);
    return p;
}

Rgb digitColour(int whiteness)
{
    return {whiteness + 6, whiteness + 3, whiteness}; // light, a little warm; min(R, G, B) = whiteness
}

void paintScene(const Canvas &canvas, const HudOptions &options, Point origin)
{
    const double s = options.scale;
    Random random{options.seed * 0x2545F4914F6CDD1Dull + 7};
    const int barTop = std::clamp(origin.y - static_cast<int>(std::lround(3 * s)), 0, canvas.height);

    // Sky over the game world, lighter towards the horizon.
    for (int y = 0; y < barTop; ++y) {
        double f = barTop > 1 ? static_cast<double>(y) / (barTop - 1) : 0.0;
        Rgb sky{70 + static_cast<int>(70 * f), 130 + static_cast<int>(60 * f), 200 + static_cast<int>(35 * f)};
        canvas.fill(0, y, canvas.width, y + 1, sky);
    }
    // A grassy ledge just above the status bar.
    int ledge = std::max(0, barTop - std::max(6, canvas.height / 20));
    canvas.fill(0, ledge, canvas.width, barTop, {122, 84, 44});
    canvas.fill(0, ledge, canvas.width, std::min(barTop, ledge + 3), {72, 168, 60});
    canvas.fill(0, barTop, canvas.width, canvas.height, barColour);

    // Bright, saturated decorations (never white): sun, monsters, portals...
    constexpr std::array<Rgb, 6> saturated{{
        {255, 150, 20},
        {40, 140, 255},
        {70, 215, 90},
        {225, 60, 205},
        {255, 215, 40},
        {250, 70, 60},
    }};
    int icons = 8 + canvas.width * canvas.height / 12000;
    for (int i = 0; i < icons; ++i) {
        Rgb c = saturated[random.next() % saturated.size()];
        int r = random.between(3, 14);
        int cx = random.between(0, std::max(0, canvas.width - 1));
        int cy = random.between(0, std::max(0, canvas.height - 1));
        canvas.disc(cx, cy, r, c);
        canvas.disc(cx - r / 3, cy - r / 3, r / 3,
                    {std::min(255, c.r + 40), std::min(255, c.g + 40), std::min(255, c.b + 40)});
    }

    // Gauges and quick slots on the status bar, right of the level display.
    const int barLeft = origin.x + static_cast<int>(66 * s);
    const int gaugeH = std::max(3, static_cast<int>(5 * s));
    const int gaugeW = std::max(20, static_cast<int>(70 * s));
    const int y0 = barTop + std::max(2, static_cast<int>(5 * s));
    canvas.fill(barLeft, y0, barLeft + gaugeW, y0 + gaugeH, {235, 80, 30}); // HP
    canvas.fill(barLeft, y0 + gaugeH + 2, barLeft + gaugeW, y0 + 2 * gaugeH + 2, {40, 110, 245}); // MP
    canvas.fill(0, canvas.height - 2, canvas.width, canvas.height, {250, 205, 40}); // EXP
    int slot = std::max(8, static_cast<int>(14 * s));
    for (int x = barLeft + gaugeW + 6, k = 0; x + slot < canvas.width && k < 24; x += slot + 3, ++k) {
        Rgb c = saturated[random.next() % saturated.size()];
        canvas.fill(x, y0, x + slot, y0 + slot, {c.r / 3, c.g / 3, c.b / 3});
        canvas.fill(x + 2, y0 + 2, x + slot - 2, y0 + slot - 2, c);
    }
}

void addNoise(const Canvas &canvas, std::uint64_t seed)
{
    Random random{seed ^ 0xD1B54A32D192ED03ull};
    for (int y = 0; y < canvas.height; ++y) {
        std::uint8_t *p = canvas.data + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        for (int x = 0; x < canvas.width; ++x, p += 4) {
            int n = static_cast<int>(random.next() % 7) - 3;
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(p[k] + n, 0, 255));
        }
    }
}

std::string decimal(std::int64_t level)
{
    return std::to_string(std::max<std::int64_t>(level, 0));
}

HudImage blank(const HudOptions &options)
{
    HudImage image;
    image.width = std::max(options.width, 0);
    image.height = std::max(options.height, 0);
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    return image;
}

HudImage render(std::string_view digits, const HudOptions &options, bool withHud)
{
    HudImage image = blank(options);
    Canvas canvas{image.rgba.data(), image.width, image.height, static_cast<std::ptrdiff_t>(image.width) * 4};
    Point origin = frameOrigin(options);
    if (options.background) {
        paintScene(canvas, options, origin);
        addNoise(canvas, options.seed);
    } else {
        canvas.fill(0, 0, image.width, image.height, barColour);
    }
    // The game draws its interface crisply over the noisy world.
    if (withHud)
        drawDigits(image.rgba.data(), image.width, image.height, canvas.stride, digits, options.scale, origin.x,
                   origin.y);
    return image;
}

} // namespace

void HudImage::setGrey(int x, int y, std::uint8_t v)
{
    std::uint8_t *p = pixel(x, y);
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
}

int unitPixel(int unit, double scale)
{
    return static_cast<int>((unit + 0.5) * scale);
}

Point frameOrigin(const HudOptions &options)
{
    int cropH = std::min(options.height, HUD::detail::cropHeight);
    int y = options.y;
    if (y < 0)
        y = std::max(0,
                     cropH - static_cast<int>(frameUnitsHigh * options.scale)
                         - static_cast<int>(std::lround(3 * options.scale)));
    return {options.x, options.height - cropH + y};
}

HudImage renderHud(std::int64_t level, const HudOptions &options)
{
    return render(decimal(level), options, true);
}

HudImage renderDigits(std::string_view digits, const HudOptions &options)
{
    return render(digits, options, true);
}

HudImage renderScene(const HudOptions &options)
{
    return render({}, options, false);
}

void drawHud(std::uint8_t *rgba, int width, int height, std::ptrdiff_t stride, std::int64_t level, double scale, int x,
             int y)
{
    drawDigits(rgba, width, height, stride, decimal(level), scale, x, y);
}

void drawDigits(std::uint8_t *rgba, int width, int height, std::ptrdiff_t stride, std::string_view digits, double scale,
                int x, int y)
{
    if (rgba == nullptr || width <= 0 || height <= 0 || !(scale > 0))
        return;
    const Canvas canvas{rgba, width, height, stride};
    const int unitsWide = std::max(frameUnitsWide, 28 + 10 * static_cast<int>(digits.size()));

    // The plate: the frame and its digits with a margin, in the status bar's colour.
    const int margin = static_cast<int>(std::ceil(plateMargin * scale));
    canvas.fill(x - margin, y - margin, x + static_cast<int>(std::ceil(unitsWide * scale)) + margin,
                y + static_cast<int>(std::ceil(frameUnitsHigh * scale)) + margin, barColour);

    // What each unit shows: -1 the plate, else a whiteness.
    std::vector<int> units(static_cast<std::size_t>(unitsWide) * frameUnitsHigh, -1);
    auto unit = [&](int ux, int uy) -> int & { return units[static_cast<std::size_t>(uy) * unitsWide + ux]; };
    for (int uy = 0; uy < frameUnitsHigh; ++uy)
        for (int ux = 0; ux < 30; ++ux)
            if (onStroke(ux, uy))
                unit(ux, uy) = 255;
    const auto &templates = HUD::digits();
    for (std::size_t i = 0; i < digits.size(); ++i) {
        char ch = digits[i];
        if (ch < '0' || ch > '9')
            continue;
        const HUD::Template &t = templates[static_cast<std::size_t>(ch - '0')];
        int left = 28 + 10 * static_cast<int>(i);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 5; ++c) {
                std::array<int, 4> p = cellUnits(t[static_cast<std::size_t>(r * 5 + c)]);
                unit(left + 2 * c, 4 + 2 * r) = p[0];
                unit(left + 2 * c + 1, 4 + 2 * r) = p[1];
                unit(left + 2 * c, 4 + 2 * r + 1) = p[2];
                unit(left + 2 * c + 1, 4 + 2 * r + 1) = p[3];
            }
        }
    }

    const int spanX = static_cast<int>(std::ceil(unitsWide * scale)) + 1;
    const int spanY = static_cast<int>(std::ceil(frameUnitsHigh * scale)) + 1;
    const std::vector<int> columns = unitsAlong(spanX, scale, unitsWide);
    const std::vector<int> rows = unitsAlong(spanY, scale, frameUnitsHigh);
    for (int py = 0; py < spanY; ++py) {
        int uy = rows[static_cast<std::size_t>(py)];
        if (uy < 0)
            continue;
        for (int px = 0; px < spanX; ++px) {
            int ux = columns[static_cast<std::size_t>(px)];
            if (ux < 0)
                continue;
            int v = unit(ux, uy);
            if (v < 0)
                continue;
            canvas.put(x + px, y + py, ux < 28 ? labelColour : digitColour(v));
        }
    }
}
