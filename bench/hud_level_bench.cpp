#include "hud.h"
#include "hud_image.h"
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
void BM_LevelAllBlack(benchmark::State &state) { flatCrop(state, 0); }
BENCHMARK(BM_LevelAllBlack)->Unit(benchmark::kMicrosecond);

// Every position passes the probes and is summed in full: the slowest input.
void BM_LevelAllWhite(benchmark::State &state) { flatCrop(state, 255); }
BENCHMARK(BM_LevelAllWhite)->Unit(benchmark::kMicrosecond);

// A whole 2560 × 1440 window in the X11 capture format: only its corner is converted.
void BM_LevelQImageWindow(benchmark::State &state)
{
    HudOptions options;
    options.width = 2560;
    options.height = 1440;
    options.scale = 2.0;
    const HudImage rendered = renderHud(275, options);
    const QImage image = QImage(rendered.rgba.data(), rendered.width, rendered.height, rendered.width * 4,
                                QImage::Format_RGBA8888)
                             .convertToFormat(QImage::Format_RGB32);
    if (HUD::level(image) != 275) {
        state.SkipWithError("the rendered window does not read 275");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HUD::level(image));
}
BENCHMARK(BM_LevelQImageWindow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
