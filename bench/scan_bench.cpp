// One reading of the game window over X11: list the windows, choose the game, fetch
// its level corner and recognise the level, against the stand-in game window on a
// private Xvfb with openbox, over a connection kept from pass to pass as the poll loop
// keeps it. Goal: a pass under 0.5 ms (median). For comparison, the same pass with a
// new connection (and its atoms interned) every time.
//
// Counters: bytes_per_pass, the image bytes the X server sent for one pass (the
// bottom-left 288 × 216 corner only); windows, the windows the source listed;
// asked_ahead, the share of passes whose capture was asked for with their window list
// (one round trip for the whole pass).

#include "hud/scan.h"
#include "hud/window_selection.h"
#include "platform/x11/x11_window_source.h"
#include "xvfb_session.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint64 shownLevel = 275;

// The X server, the window manager and the stand-in game, for all benchmarks.
struct Scene {
    std::unique_ptr<XvfbSession> x11;
    QByteArray display;
    QString problem; // why the scene could not be set up

    static Scene &get()
    {
        if (!current)
            current = std::make_unique<Scene>(make());
        return *current;
    }
    // Ends the stand-in, the window manager and the server, while Qt still runs.
    static void end() { current.reset(); }

private:
    static inline std::unique_ptr<Scene> current;

    static Scene make()
    {
        Scene scene;
        if (!XvfbSession::xvfbInstalled()) {
            scene.problem = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
            return scene;
        }
        scene.x11 = std::make_unique<XvfbSession>();
        if (!scene.x11->ok()) {
            scene.problem = QString::fromStdString(scene.x11->error());
            return scene;
        }
        scene.display = scene.x11->display().toLocal8Bit();
        if (!scene.x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
                              {QStringLiteral("--level"), QString::number(shownLevel)})
            || !scene.x11->waitForWindow(QStringLiteral("MapleStory"))) {
            scene.problem = QString::fromStdString(scene.x11->error());
            return scene;
        }
        // Until the stand-in has painted.
        const QByteArray display = scene.display;
        const bool read = XvfbSession::waitUntil(
            [&] {
                platform::X11WindowSource source(display);
                return HUD::scan(source).level == shownLevel;
            },
            15s);
        if (!read)
            scene.problem = QStringLiteral("the stand-in's level was never read");
        return scene;
    }
};

bool ready(benchmark::State &state)
{
    const Scene &scene = Scene::get();
    if (!scene.problem.isEmpty()) {
        state.SkipWithError(scene.problem.toStdString().c_str());
        return false;
    }
    return true;
}

// A whole pass, as the poll loop runs it: one scanner, its connection kept.
void scanPass(benchmark::State &state)
{
    if (!ready(state))
        return;
    auto owned = std::make_unique<platform::X11WindowSource>(Scene::get().display);
    const platform::X11WindowSource &source = *owned;
    HUD::Scanner scanner(std::move(owned));
    double ahead = 0;
    for (auto _ : state) {
        const ScanResult result = scanner.scan();
        if (result.level != shownLevel) {
            state.SkipWithError("the pass did not read the stand-in's level");
            return;
        }
        ahead += source.lastCapture().askedAhead ? 1 : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["connections"] = benchmark::Counter(double(source.connections()));
    state.counters["asked_ahead"] = benchmark::Counter(ahead, benchmark::Counter::kAvgIterations);
}
BENCHMARK(scanPass)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The same with a new connection every pass, as passes were made before the scanner kept one.
void scanPassNewConnection(benchmark::State &state)
{
    if (!ready(state))
        return;
    const QByteArray &display = Scene::get().display;
    qint64 bytes = 0;
    for (auto _ : state) {
        platform::X11WindowSource source(display);
        const ScanResult result = HUD::scan(source);
        if (result.level != shownLevel) {
            state.SkipWithError("the pass did not read the stand-in's level");
            return;
        }
        bytes = source.lastCapture().bytes;
        benchmark::DoNotOptimize(result);
    }
    state.counters["bytes_per_pass"] = benchmark::Counter(double(bytes));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(scanPassNewConnection)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The parts of a pass: the window list over an open connection ...
void windowList(benchmark::State &state)
{
    if (!ready(state))
        return;
    platform::X11WindowSource source(Scene::get().display);
    std::size_t count = 0;
    for (auto _ : state) {
        const auto windows = source.windows();
        if (!windows) {
            state.SkipWithError("no window list");
            return;
        }
        count = windows->size();
    }
    state.counters["windows"] = benchmark::Counter(double(count));
}
BENCHMARK(windowList)->UseRealTime()->Unit(benchmark::kMillisecond);

// ... and the capture of the level corner over an open connection.
void cornerCapture(benchmark::State &state)
{
    if (!ready(state))
        return;
    platform::X11WindowSource source(Scene::get().display);
    const auto games = HUD::gameWindows(source.windows().value_or(std::vector<platform::WindowInfo>{}));
    if (games.size() != 1) {
        state.SkipWithError("the stand-in is not the one game window");
        return;
    }
    const QSize pixels = HUD::pixelSize(games.front()).value_or(QSize());
    for (auto _ : state) {
        const auto image = source.capture(games.front(), pixels.width(), pixels.height(), HUD::levelCorner(pixels));
        if (!image) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(image->constBits());
    }
    state.counters["bytes_per_pass"] = benchmark::Counter(double(source.lastCapture().bytes));
}
BENCHMARK(cornerCapture)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // for the processes of the X session
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Scene::end();
    return 0;
}
