#include "hud/core/hud.h"
#include "hud/hud_image.h"
#include "hud_render.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each benchmark runs twice: as it is ("clean") and with a dirtying call before every
// reading ("dirty"): one 256-bit register written and its upper half left in use, as code
// built for AVX leaves it when it does not clear the halves (Qt's QImage::fill of a large
// image was seen to). Where that state is not cleared, every SSE instruction after it can
// pay for it; the reader clears it, so both runs should take the same time. The dirty run
// is skipped on a processor without AVX.

namespace {

#if defined(__x86_64__)
const float dirtyValue = 1.0f;

void dirtyUpperHalves()
{
    asm volatile("vbroadcastss %0, %%ymm15" ::"m"(dirtyValue) : "xmm15");
}

// What the clean runs start each reading from, whatever ran before them.
void cleanUpperHalves()
{
    asm volatile("vzeroupper" ::
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                       "xmm12", "xmm13", "xmm14", "xmm15");
}
#endif

// Runs the benchmark's loop with `read` called each time, after the dirtying call when
// the benchmark's argument is 1.
template <class Read> void measure(benchmark::State &state, const Read &read)
{
    const bool dirty = state.range(0) != 0;
#if defined(__x86_64__)
    const bool avx = __builtin_cpu_supports("avx") != 0;
    if (dirty && !avx) {
        state.SkipWithError("the processor has no AVX");
        return;
    }
    for (auto _ : state) {
        if (dirty)
            dirtyUpperHalves();
        else if (avx)
            cleanUpperHalves();
        benchmark::DoNotOptimize(read());
    }
#else
    if (dirty) {
        state.SkipWithError("not an x86-64 processor");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(read());
#endif
}

// Both runs of a benchmark: clean (argument 0) and dirty (1).
#define READER_BENCHMARK(name, unit) BENCHMARK(name)->ArgName("dirty")->Arg(0)->Arg(1)->Unit(unit)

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
    measure(state, [&] { return HUD::level(image.view()); });
}
READER_BENCHMARK(BM_LevelTypicalCrop, benchmark::kMicrosecond);

// The floor under the reader: what no reading of the crop can go below, on the same
// 288 × 216 crop. One pass that only reads its 249 KB, sixteen bytes at a time (SSE2, as
// the reader), and a copy of it.
void BM_FloorReadCrop(benchmark::State &state)
{
    HudOptions options;
    options.seed = 17;
    const HudImage image = renderHud(275, options);
    measure(state, [&] {
        const std::uint8_t *p = image.rgba.data();
        const std::size_t size = image.rgba.size();
#if defined(__SSE2__)
        // Four chains side by side, so that loads, not the ORs' latency, set the pace.
        const auto at = [p](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)); };
        __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
        std::size_t i = 0;
        for (; i + 64 <= size; i += 64) {
            a = _mm_or_si128(a, at(i));
            b = _mm_or_si128(b, at(i + 16));
            c = _mm_or_si128(c, at(i + 32));
            d = _mm_or_si128(d, at(i + 48));
        }
        for (; i + 16 <= size; i += 16)
            a = _mm_or_si128(a, at(i));
        return _mm_cvtsi128_si32(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
#else
        std::uint8_t any = 0;
        for (std::size_t i = 0; i < size; ++i)
            any |= p[i];
        return int(any);
#endif
    });
}
READER_BENCHMARK(BM_FloorReadCrop, benchmark::kMicrosecond);

void BM_FloorCopyCrop(benchmark::State &state)
{
    HudOptions options;
    options.seed = 17;
    const HudImage image = renderHud(275, options);
    std::vector<std::uint8_t> copy(image.rgba.size());
    measure(state, [&] {
        std::memcpy(copy.data(), image.rgba.data(), copy.size());
        benchmark::ClobberMemory();
        return copy[0];
    });
}
READER_BENCHMARK(BM_FloorCopyCrop, benchmark::kMicrosecond);

void flatCrop(benchmark::State &state, std::uint8_t grey)
{
    HudImage image;
    image.width = 288;
    image.height = 216;
    image.rgba.assign(288u * 216u * 4u, grey);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    measure(state, [&] { return HUD::level(image.view()); });
}

// Every position fails the first probe.
void BM_LevelAllBlack(benchmark::State &state)
{
    flatCrop(state, 0);
}
READER_BENCHMARK(BM_LevelAllBlack, benchmark::kMicrosecond);

// Every position passes the probes and is summed in full: the slowest input.
void BM_LevelAllWhite(benchmark::State &state)
{
    flatCrop(state, 255);
}
READER_BENCHMARK(BM_LevelAllWhite, benchmark::kMicrosecond);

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
    measure(state, [&] { return HUD::level(image); });
}
READER_BENCHMARK(BM_LevelQImageWindow, benchmark::kMicrosecond);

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
    measure(state, [&] { return HUD::levelAnywhere(shot); });
}
READER_BENCHMARK(BM_LevelAnywhere4kScreenshot, benchmark::kMillisecond);

// The slowest screenshot: all white, where every position of every tile passes the
// probes and is scored in full (and no level is found).
void BM_LevelAnywhere4kAllWhite(benchmark::State &state)
{
    const QImage shot = screenshot4k(HudImage{}, 0, 0, 255);
    measure(state, [&] { return HUD::levelAnywhere(shot); });
}
READER_BENCHMARK(BM_LevelAnywhere4kAllWhite, benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
