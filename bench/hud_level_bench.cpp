#include "hud/core/hud.h"
#include "hud/hud_image.h"
#include "hud_render.h"

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// A typical capture corner: the game scene with "Lv. 275" near the bottom-left.
void BM_LevelTypicalCrop(benchmark::State &state)
{
    HudOptions options;
    options.seed = 17;
    const HudImage image = renderHud(275, options);
    if (HUD::level(image.view()) != 275) {
        state.SkipWithError("the rendered crop does not read 275");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HUD::level(image.view()));
}
BENCHMARK(BM_LevelTypicalCrop)->Unit(benchmark::kMicrosecond);

void flatCrop(benchmark::State &state, std::uint8_t grey)
{
    HudImage image;
    image.width = 288;
    image.height = 216;
    image.rgba.assign(288u * 216u * 4u, grey);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    for (auto _ : state)
        benchmark::DoNotOptimize(HUD::level(image.view()));
}

// Every position fails the first probe.
void BM_LevelAllBlack(benchmark::State &state)
{
    flatCrop(state, 0);
}
BENCHMARK(BM_LevelAllBlack)->Unit(benchmark::kMicrosecond);

// Every position passes the probes and is summed in full: the slowest input.
void BM_LevelAllWhite(benchmark::State &state)
{
    flatCrop(state, 255);
}
BENCHMARK(BM_LevelAllWhite)->Unit(benchmark::kMicrosecond);

// A whole 2560 × 1440 window in the X11 capture format: only its corner is converted.
void BM_LevelQImageWindow(benchmark::State &state)
{
    HudOptions options;
    options.width = 2560;
    options.height = 1440;
    options.scale = 2.0;
    const HudImage rendered = renderHud(275, options);
    const QImage image
        = QImage(rendered.rgba.data(), rendered.width, rendered.height, rendered.width * 4, QImage::Format_RGBA8888)
              .convertToFormat(QImage::Format_RGB32);
    if (HUD::level(image) != 275) {
        state.SkipWithError("the rendered window does not read 275");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HUD::level(image));
}
BENCHMARK(BM_LevelQImageWindow)->Unit(benchmark::kMicrosecond);

// A 3840 × 2160 screenshot in the format a PNG loads as (RGB32): a wallpaper with a
// bright panel along the bottom and `window` pasted at (x, y).
QImage screenshot4k(const HudImage &window, int x, int y, std::uint8_t wallpaper)
{
    QImage shot(3840, 2160, QImage::Format_RGB32);
    shot.fill(QColor(wallpaper, wallpaper, wallpaper));
    for (int row = 2120; row < 2160; ++row)
        for (int column = 0; column < 3840; ++column)
            shot.setPixel(column, row, qRgb(235, 235, 240));
    if (window.width > 0) {
        const QImage pasted(window.rgba.data(), window.width, window.height, window.width * 4, QImage::Format_RGBA8888);
        for (int row = 0; row < window.height; ++row)
            for (int column = 0; column < window.width; ++column)
                shot.setPixel(x + column, y + row, pasted.pixel(column, row));
    }
    return shot;
}

// What --read-level does with a whole-screen screenshot: the corner holds no level, so
// the whole image is searched; the game window (1280 × 720) lies in the middle.
void BM_LevelAnywhere4kScreenshot(benchmark::State &state)
{
    HudOptions options;
    options.width = 1280;
    options.height = 720;
    options.seed = 5;
    const QImage shot = screenshot4k(renderHud(275, options), 1500, 700, 60);
    if (HUD::level(shot) != 0 || HUD::levelAnywhere(shot) != 275) {
        state.SkipWithError("the screenshot does not read 275 away from its corner");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HUD::levelAnywhere(shot));
}
BENCHMARK(BM_LevelAnywhere4kScreenshot)->Unit(benchmark::kMillisecond);

// The slowest screenshot: all white, where every position of every tile passes the
// probes and is scored in full (and no level is found).
void BM_LevelAnywhere4kAllWhite(benchmark::State &state)
{
    const QImage shot = screenshot4k(HudImage{}, 0, 0, 255);
    for (auto _ : state)
        benchmark::DoNotOptimize(HUD::levelAnywhere(shot));
}
BENCHMARK(BM_LevelAnywhere4kAllWhite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
