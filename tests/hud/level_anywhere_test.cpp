// Reading the level from a screenshot of a whole screen, the game window anywhere on it.

#include "hud/core/hud.h"
#include "hud/core/hud_detail.h"
#include "hud_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A desktop of width × height: a wallpaper, a bright panel along the bottom edge (so the
// screenshot's own bottom-left corner holds light shapes but no level) and `window`
// pasted with its top-left corner at (x, y).
HudImage screenshot(int width, int height, const HudImage &window, int x, int y)
{
    HudImage shot;
    shot.width = width;
    shot.height = height;
    shot.rgba.resize(std::size_t(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            std::uint8_t *p = &shot.rgba[(std::size_t(row) * width + column) * 4];
            const bool panel = row >= height - 40;
            p[0] = panel ? 235 : std::uint8_t(30 + column % 50);
            p[1] = panel ? 235 : std::uint8_t(60 + row % 40);
            p[2] = panel ? 240 : 110;
            p[3] = 255;
        }
    }
    for (int row = 0; row < window.height && y + row < height; ++row)
        std::memcpy(&shot.rgba[(std::size_t(y + row) * width + x) * 4],
                    &window.rgba[std::size_t(row) * window.width * 4],
                    std::size_t(std::min(window.width, width - x)) * 4);
    return shot;
}

HUD::RgbaView view(const HudImage &image)
{
    return HUD::RgbaView{image.rgba.data(), image.width, image.height, std::ptrdiff_t(image.width) * 4};
}

HudImage gameWindow(std::int64_t level, int width, int height, double scale = 1.0)
{
    HudOptions options;
    options.width = width;
    options.height = height;
    options.scale = scale;
    options.x = 10;
    options.seed = std::uint64_t(level) * 7 + 3;
    return level > 0 ? renderHud(level, options) : renderScene(options);
}

} // namespace

TEST(LevelAnywhere, FindsTheGameWindowAnywhereOnA4kScreenshot)
{
    struct Case {
        const char *what;
        std::int64_t level;
        int windowWidth, windowHeight;
        double scale;
        int x, y;
    };
    const Case cases[] = {
        {"1280 x 720 in the middle", 275, 1280, 720, 1.0, 1500, 700},
        {"full HD at the top-left", 105, 1920, 1080, 1.0, 0, 0},
        {"at the bottom-right corner", 42, 1280, 720, 1.0, 2560, 1440},
        {"a HUD drawn at scale 2", 300, 2560, 1440, 2.0, 1183, 411},
        {"at an odd place", 199, 1366, 768, 1.0, 777, 1001},
    };
    for (const Case &k : cases) {
        const HudImage shot
            = screenshot(3840, 2160, gameWindow(k.level, k.windowWidth, k.windowHeight, k.scale), k.x, k.y);
        EXPECT_EQ(HUD::level(view(shot)), 0) << k.what << ": the screenshot's own corner holds no level";
        EXPECT_EQ(HUD::levelAnywhere(view(shot)), k.level) << k.what;
    }
}

TEST(LevelAnywhere, ACaptureOfTheWindowReadsAsBeforeAndNoLevelIsZero)
{
    const HudImage window = gameWindow(233, 1280, 720);
    EXPECT_EQ(HUD::levelAnywhere(view(window)), HUD::level(view(window)));
    EXPECT_EQ(HUD::levelAnywhere(view(window)), 233);

    EXPECT_EQ(HUD::levelAnywhere(view(screenshot(3840, 2160, gameWindow(0, 1280, 720), 900, 500))), 0);
    // Too small to hold a label, or nothing at all.
    const HudImage tiny = screenshot(59, 100, HudImage{}, 0, 0);
    EXPECT_EQ(HUD::levelAnywhere(view(tiny)), 0);
    EXPECT_EQ(HUD::levelAnywhere(HUD::RgbaView{}), 0);
}

// A screenshot stored bottom-up (negative stride) reads the same.
TEST(LevelAnywhere, RowsStoredBottomUpReadTheSame)
{
    const HudImage shot = screenshot(1920, 1080, gameWindow(150, 800, 600), 600, 200);
    const std::ptrdiff_t stride = std::ptrdiff_t(shot.width) * 4;
    HudImage flipped = shot;
    for (int row = 0; row < shot.height; ++row)
        std::memcpy(&flipped.rgba[std::size_t(shot.height - 1 - row) * stride], &shot.rgba[std::size_t(row) * stride],
                    std::size_t(stride));
    const HUD::RgbaView upsideDown{flipped.rgba.data() + (shot.height - 1) * stride, shot.width, shot.height, -stride};
    EXPECT_EQ(HUD::levelAnywhere(view(shot)), 150);
    EXPECT_EQ(HUD::levelAnywhere(upsideDown), 150);
}

namespace {

// The search as reading each corner-sized tile on its own would make it: every tile's
// pixels converted by the corner reader, the label found by the plain search.
std::int64_t tileByTile(const HUD::RgbaView &image)
{
    if (const std::int64_t corner = HUD::level(image))
        return corner;
    int bestScore = 0;
    std::int64_t best = 0;
    for (int bottom = image.height;; bottom -= 124) {
        for (int left = 0; left + 60 <= image.width; left += 49) {
            const HUD::RgbaView tile{image.data + std::ptrdiff_t(left) * 4, std::min(image.width - left, 288), bottom,
                                     image.stride};
            const auto label = HUD::detail::findLabel(HUD::detail::whiteness(tile), HUD::detail::Scoring::plain);
            if (!label || label->score <= bestScore)
                continue;
            if (const std::int64_t found = HUD::level(tile)) {
                bestScore = label->score;
                best = found;
            }
        }
        if (bottom <= 216)
            break;
    }
    return best;
}

// Pastes `window` into `shot` with its top-left corner at (x, y), clipped.
void paste(HudImage &shot, const HudImage &window, int x, int y)
{
    for (int row = 0; row < window.height && y + row < shot.height; ++row)
        std::memcpy(&shot.rgba[(std::size_t(y + row) * shot.width + x) * 4],
                    &window.rgba[std::size_t(row) * window.width * 4],
                    std::size_t(std::min(window.width, shot.width - x)) * 4);
}

} // namespace

// The whole image's whiteness is made once and each tile read in place; what is found is
// what reading each tile afresh finds: with two game windows (the better label wins, the
// first tile among equals), on a bright, noisy desktop where labels of every kind half pass,
// on sizes that are no multiple of the tiles' steps and with rows stored bottom-up.
TEST(LevelAnywhere, OnePlaneFindsWhatEachTileFindsOnItsOwn)
{
    struct Case {
        std::string what;
        HudImage shot;
        std::vector<std::int64_t> shown; // the levels shown: the reading is one of them
    };
    std::vector<Case> cases;
    {
        HudImage shot = screenshot(1920, 1080, gameWindow(0, 10, 10), 0, 0);
        paste(shot, gameWindow(187, 700, 500), 100, 80);
        paste(shot, gameWindow(42, 700, 500), 1000, 500);
        cases.push_back({"two game windows", shot, {187, 42}});
    }
    {
        HudImage shot = screenshot(1700, 999, gameWindow(0, 10, 10), 0, 0);
        const HudImage same = gameWindow(250, 640, 400);
        paste(shot, same, 300, 100);
        paste(shot, same, 1001, 555);
        cases.push_back({"two equal windows, odd size", shot, {250}});
    }
    {
        HudImage shot = screenshot(1280, 800, gameWindow(0, 10, 10), 0, 0);
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < shot.rgba.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            if (i % 4 != 3)
                shot.rgba[i] = std::uint8_t(96 + (x >> 24) % 160);
        }
        paste(shot, gameWindow(9, 600, 400), 333, 222);
        cases.push_back({"bright noise with a window", shot, {9}});
    }
    for (const Case &c : cases) {
        const std::int64_t reference = tileByTile(view(c.shot));
        EXPECT_NE(std::find(c.shown.begin(), c.shown.end(), reference), c.shown.end())
            << c.what << ": read " << reference;
        EXPECT_EQ(HUD::levelAnywhere(view(c.shot)), reference) << c.what;

        const std::ptrdiff_t stride = std::ptrdiff_t(c.shot.width) * 4;
        HudImage flipped = c.shot;
        for (int row = 0; row < c.shot.height; ++row)
            std::memcpy(&flipped.rgba[std::size_t(c.shot.height - 1 - row) * stride],
                        &c.shot.rgba[std::size_t(row) * stride], std::size_t(stride));
        const HUD::RgbaView upsideDown{flipped.rgba.data() + (c.shot.height - 1) * stride, c.shot.width, c.shot.height,
                                       -stride};
        EXPECT_EQ(HUD::levelAnywhere(upsideDown), reference) << c.what << ", rows bottom-up";
    }
}
