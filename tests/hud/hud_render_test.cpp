#include "hud/core/hud.h"
#include "hud_render.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HudRender, SameOptionsSameImage)
{
    HudOptions options;
    options.seed = 99;
    options.scale = 1.5;
    const HudImage a = renderHud(204, options);
    const HudImage b = renderHud(204, options);
    EXPECT_EQ(a.rgba, b.rgba);

    options.seed = 100;
    const HudImage c = renderHud(204, options);
    EXPECT_NE(a.rgba, c.rgba);
    EXPECT_EQ(HUD::level(c.view()), 204);
}

// The scene by itself, over many seeds and window sizes, never shows a level.
TEST(HudRender, SceneAloneHasNoLevel)
{
    const std::vector<std::pair<int, int>> sizes{{288, 216}, {640, 480}, {120, 60}, {1280, 720}};
    for (auto [width, height] : sizes) {
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            HudOptions options;
            options.width = width;
            options.height = height;
            options.seed = seed;
            options.scale = HUD::scales[seed % HUD::scales.size()];
            EXPECT_EQ(HUD::level(renderScene(options).view()), 0) << width << "x" << height << " seed " << seed;
        }
    }
}

// Drawing partly or wholly outside the buffer clips; the buffer's other pixels stay as they were.
TEST(HudRender, DrawingClipsToTheBuffer)
{
    const int width = 100, height = 40;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width + 8) * height * 4, 7);
    const std::ptrdiff_t stride = (width + 8) * 4; // 8 pixels of padding per row that must stay untouched
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-30, -10}, {80, 30}, {500, 500}, {-500, 0}, {0, 0}})
        drawHud(buffer.data(), width, height, stride, 275, 2.0, x, y);
    for (int row = 0; row < height; ++row)
        for (std::ptrdiff_t i = width * 4; i < stride; ++i)
            ASSERT_EQ(buffer[static_cast<std::size_t>(row * stride + i)], 7) << "row " << row;
}

// A level drawn into a window-sized buffer at its bottom-left corner reads back.
TEST(HudRender, DrawIntoExistingWindow)
{
    HudOptions options;
    options.width = 1280;
    options.height = 720;
    options.seed = 4;
    HudImage window = renderScene(options);
    drawHud(window.rgba.data(), window.width, window.height, window.width * 4, 168, 1.25, 12, 720 - 50);
    EXPECT_EQ(HUD::level(window.view()), 168);
}

} // namespace
