// One reading of the game window over X11: list the windows, choose the game, fetch
// its level corner and recognise the level, against the stand-in game window on a
// private Xvfb with openbox, over a connection kept from pass to pass as the poll loop
// keeps it. Goal: a pass under 0.5 ms (median). For comparison, the same pass with a
// new connection (and its atoms interned) every time.
//
// The pass and the window list are measured with 0, 10, 50 and 200 other windows on the
// desktop (argument extra_windows), each an ordinary managed window with a class, a title
// and a process id, the game raised above them as when it is played. Goal: with 200 the
// pass takes at most 1.5 times as long as with none.
//
// Counters: bytes_per_pass, the image bytes the X server sent for one pass (the
// bottom-left 288 × 216 corner only); windows, the windows the source listed;
// asked_ahead, the share of passes whose capture was asked for with their window list
// (one round trip for the whole pass).

#include "hud/scan.h"
#include "hud/window_selection.h"
#include "platform/x11/x11_window_source.h"
#include "platform/xcb/xcb_helpers.h"
#include "xvfb_session.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 shownLevel = 275;

// `count` ordinary windows besides the game, as a player's desktop holds them (a browser,
// a chat client, a launcher...), made over a connection of their own: each with a class,
// a title, a process id and a place of its own, managed by the window manager. Gone with
// this object, once the manager has let go of them.
class ExtraWindows {
public:
    ExtraWindows(XvfbSession &x11, int count)
        : x11_(x11)
        , c_(xcb_connect(x11.display().toLocal8Bit().constData(), nullptr))
    {
        xcb_connection_t *c = c_.get();
        if (xcb_connection_has_error(c))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_atom_t netWmName = xcb::internAtom(c, "_NET_WM_NAME");
        const xcb_atom_t utf8 = xcb::internAtom(c, "UTF8_STRING");
        const xcb_atom_t pid = xcb::internAtom(c, "_NET_WM_PID");
        const std::uint32_t ownPid = std::uint32_t(::getpid());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t id = xcb_generate_id(c);
            const std::uint32_t values[] = {0x303030u + std::uint32_t(i) * 0x010203u};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, std::int16_t(40 + (i % 20) * 60),
                              std::int16_t(40 + (i / 20) * 70), std::uint16_t(320 + i % 7 * 40),
                              std::uint16_t(240 + i % 5 * 30), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL, values);
            const QByteArray name = "Window " + QByteArray::number(i);
            const QByteArray windowClass
                = "extra" + QByteArray::number(i) + '\0' + "Extra" + QByteArray::number(i) + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmName, utf8, 8, std::uint32_t(name.size()),
                                name.constData());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                std::uint32_t(name.size()), name.constData());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                std::uint32_t(windowClass.size()), windowClass.constData());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, pid, XCB_ATOM_CARDINAL, 32, 1, &ownPid);
            xcb_map_window(c, id);
            ids_.push_back(id);
        }
        xcb_flush(c);
        ok_ = XvfbSession::waitUntil(
            [&] {
                const std::vector<std::uint32_t> managed = x11_.managedWindows();
                return std::all_of(ids_.begin(), ids_.end(), [&](std::uint32_t id) {
                    return std::find(managed.begin(), managed.end(), id) != managed.end();
                });
            },
            std::chrono::seconds(60));
    }
    ~ExtraWindows()
    {
        if (xcb_connection_has_error(c_.get()))
            return;
        for (const xcb_window_t id : ids_)
            xcb_destroy_window(c_.get(), id);
        xcb_flush(c_.get());
        x11_.waitUntilUnmanaged(ids_, std::chrono::seconds(60));
    }
    ExtraWindows(const ExtraWindows &) = delete;
    ExtraWindows &operator=(const ExtraWindows &) = delete;

    bool ok() const { return ok_; }

private:
    XvfbSession &x11_;
    xcb::Connection c_;
    std::vector<std::uint32_t> ids_;
    bool ok_ = false;
};

// The X server, the window manager and the stand-in game, for all benchmarks.
struct Scene {
    std::unique_ptr<XvfbSession> x11;
    QByteArray display;
    std::uint32_t game = 0; // the stand-in's window
    QString problem; // why the scene could not be set up
    std::unique_ptr<ExtraWindows> extras;
    int extraCount = 0;

    // Puts `count` other windows on the desktop (replacing those there), the game
    // raised above them; false when that fails.
    bool withExtraWindows(int count)
    {
        if (count == extraCount)
            return true;
        extras.reset();
        extraCount = 0;
        if (count > 0) {
            extras = std::make_unique<ExtraWindows>(*x11, count);
            if (!extras->ok())
                return false;
        }
        extraCount = count;
        return x11->xdotool({QStringLiteral("windowraise"), QString::number(game)});
    }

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
                              {QStringLiteral("--level"), QString::number(shownLevel)})) {
            scene.problem = QString::fromStdString(scene.x11->error());
            return scene;
        }
        const std::optional<std::uint32_t> game = scene.x11->waitForWindow(QStringLiteral("MapleStory"));
        if (!game) {
            scene.problem = QString::fromStdString(scene.x11->error());
            return scene;
        }
        scene.game = *game;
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

// The scene, with `extraWindows` other windows on the desktop.
bool ready(benchmark::State &state, int extraWindows = 0)
{
    Scene &scene = Scene::get();
    if (!scene.problem.isEmpty()) {
        state.SkipWithError(scene.problem.toStdString().c_str());
        return false;
    }
    if (!scene.withExtraWindows(extraWindows)) {
        state.SkipWithError("the other windows could not be put on the desktop");
        return false;
    }
    return true;
}

// A whole pass, as the poll loop runs it: one scanner, its connection kept.
void scanPass(benchmark::State &state)
{
    if (!ready(state, int(state.range(0))))
        return;
    auto owned = std::make_unique<platform::X11WindowSource>(Scene::get().display);
    const platform::X11WindowSource &source = *owned;
    HUD::Scanner scanner(std::move(owned));
    // Once the game is drawn above the others again, and the source has asked about them all.
    if (!XvfbSession::waitUntil([&] { return scanner.scan().level == shownLevel; }, 15s)) {
        state.SkipWithError("the stand-in's level is not read");
        return;
    }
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
// The numbers of other windows measured.
void withExtraWindows(benchmark::internal::Benchmark *b)
{
    b->ArgName("extra_windows");
    for (const int count : {0, 10, 50, 200})
        b->Arg(count);
}

BENCHMARK(scanPass)
    ->Apply(withExtraWindows)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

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
    if (!ready(state, int(state.range(0))))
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
BENCHMARK(windowList)->Apply(withExtraWindows)->UseRealTime()->Unit(benchmark::kMillisecond);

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
