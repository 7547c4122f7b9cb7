// Reading the level from a screenshot of a whole screen, the game window anywhere on it.

#include "hud/core/hud.h"
#include "hud_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
