#include "hud/scan.h"
#include "hud/window_selection.h"
#include "platform/desktop_backend.h"
#include "platform/x11/x11_window_source.h"
#include "platform/xcb/xcb_helpers.h"
#include "xvfb_session.h"

#include <QProcess>
#include <QStandardPaths>

#include <xcb/composite.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using platform::DesktopBackend;
using platform::WindowInfo;
using platform::X11WindowSource;

using namespace std::chrono_literals;

static void PrintTo(const ScanResult &result, std::ostream *out)
{
    static const char *const reasons[] = {"none",          "no capture",      "check window", "waiting for window",
                                          "reading level", "several windows", "hidden",       "minimised"};
    *out << "(" << result.level << ", " << reasons[int(result.reason)] << ")";
}

namespace {

const ScanResult waiting{0, ScanReason::WaitingForWindow};
const ScanResult unreadable{0, ScanReason::ReadingLevel};
// A 32-bit pixel per point of the 288 × 216 corner, and no more.
constexpr qint64 cornerBytes = 288 * 216 * 4;

QString standIn()
{
    return XvfbSession::program(QStringLiteral("maple-standin"));
}

ScanResult scanOn(const XvfbSession &x11)
{
    X11WindowSource source(x11.display().toLocal8Bit());
    return HUD::scan(source);
}

// The stand-in paints right after it is mapped; a reading may come first.
ScanResult scanUntil(const XvfbSession &x11, const ScanResult &expected)
{
    ScanResult last;
    XvfbSession::waitUntil(
        [&] {
            last = scanOn(x11);
            return last == expected;
        },
        15s);
    return last;
}

// The same over one source that lives across the passes.
ScanResult scanUntil(X11WindowSource &source, const ScanResult &expected)
{
    ScanResult last;
    XvfbSession::waitUntil(
        [&] {
            last = HUD::scan(source);
            return last == expected;
        },
        15s);
    return last;
}

// The same with a scanner that lives across the passes, as the poll loop's does.
ScanResult scanUntil(HUD::Scanner &scanner, const ScanResult &expected)
{
    ScanResult last;
    XvfbSession::waitUntil(
        [&] {
            last = scanner.scan();
            return last == expected;
        },
        15s);
    return last;
}

// Why a test that drives windows under openbox with xdotool cannot run here; empty when it can.
std::string missingWindowTools()
{
    if (!XvfbSession::windowManagerInstalled())
        return "openbox is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "xdotool is not installed (Debian package xdotool)";
    return {};
}

std::vector<WindowInfo> titled(const XvfbSession &x11, const QString &title)
{
    X11WindowSource source(x11.display().toLocal8Bit());
    std::vector<WindowInfo> found;
    for (const WindowInfo &w : source.windows().value_or(std::vector<WindowInfo>{})) {
        if (w.title == title)
            found.push_back(w);
    }
    return found;
}

// What the next window list of `source` says of window `id`; nothing when it is not listed.
std::optional<WindowInfo> listedAs(X11WindowSource &source, std::uint32_t id)
{
    for (const WindowInfo &w : source.windows().value_or(std::vector<WindowInfo>{})) {
        if (w.id == id)
            return w;
    }
    return std::nullopt;
}

// A plain X11 window made by the test itself, filled with one colour, with the
// properties a case needs.
class PlainWindow {
public:
    PlainWindow(XvfbSession &x11, QRect geometry, std::uint32_t colour, bool overrideRedirect = false)
        : x11_(x11)
        , c_(xcb_connect(x11.display().toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(c_.get()))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        id_ = xcb_generate_id(c_.get());
        const std::uint32_t values[] = {colour, overrideRedirect ? 1u : 0u};
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, id_, screen->root, std::int16_t(geometry.x()),
                          std::int16_t(geometry.y()), std::uint16_t(geometry.width()), std::uint16_t(geometry.height()),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    ~PlainWindow()
    {
        if (!ok())
            return;
        xcb_destroy_window(c_.get(), id_);
        sync();
        x11_.waitUntilUnmanaged({id_});
    }
    PlainWindow(const PlainWindow &) = delete;
    PlainWindow &operator=(const PlainWindow &) = delete;

    bool ok() const { return id_ != XCB_NONE; }

    void setText(const char *property, const char *type, const QByteArray &value)
    {
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, id_, atom(property), atom(type), 8,
                            std::uint32_t(value.size()), value.constData());
    }
    // A 32-bit list of atoms, e.g. a window type or state.
    void setAtoms(const char *property, const std::vector<const char *> &names)
    {
        std::vector<xcb_atom_t> values;
        for (const char *name : names)
            values.push_back(atom(name));
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, id_, atom(property), XCB_ATOM_ATOM, 32,
                            std::uint32_t(values.size()), values.data());
    }
    void show()
    {
        xcb_map_window(c_.get(), id_);
        xcb_flush(c_.get());
    }
    // WM_STATE as a window manager sets it on a client it manages: normal, no icon.
    void markManaged()
    {
        const std::uint32_t values[] = {1, XCB_NONE};
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, id_, atom("WM_STATE"), atom("WM_STATE"), 32, 2, values);
    }
    // Puts the window inside `frame`, its corner at `corner` there, as a window manager does.
    void reparentInto(const PlainWindow &frame, QPoint corner)
    {
        xcb_reparent_window(c_.get(), id_, frame.id(), std::int16_t(corner.x()), std::int16_t(corner.y()));
    }
    // Returns once the server has done what was asked of it so far.
    void sync() { xcb::wait(c_.get(), xcb_get_input_focus_reply, xcb_get_input_focus(c_.get())); }
    std::uint32_t id() const { return id_; }
    // Moves the window without restacking it; returns once the server has done so.
    void moveTo(QPoint corner)
    {
        const std::uint32_t values[] = {std::uint32_t(corner.x()), std::uint32_t(corner.y())};
        xcb_configure_window(c_.get(), id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb::wait(c_.get(), xcb_get_input_focus_reply, xcb_get_input_focus(c_.get()));
    }

private:
    xcb_atom_t atom(const char *name)
    {
        const auto reply = xcb::wait(c_.get(), xcb_intern_atom_reply,
                                     xcb_intern_atom(c_.get(), 0, std::uint16_t(std::strlen(name)), name));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    XvfbSession &x11_;
    xcb::Connection c_;
    xcb_window_t id_ = XCB_NONE;
};

class ScanX11 : public ::testing::Test {
protected:
    void SetUp() override { MAPLE_SKIP_WITHOUT_XVFB(); }
};

} // namespace

TEST_F(ScanX11, ReadsTheStandInWindowUnderAWindowManager)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    QProcess *game = x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")});
    ASSERT_NE(game, nullptr) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();

    EXPECT_EQ(scanUntil(x11, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));

    // What the source saw: the managed client window, its own size, and only the
    // bottom-left corner fetched.
    X11WindowSource source(x11.display().toLocal8Bit());
    ASSERT_TRUE(source.available());
    const auto windows = source.windows();
    ASSERT_TRUE(windows);
    const auto games = HUD::gameWindows(*windows);
    ASSERT_EQ(games.size(), 1u);
    const WindowInfo &w = games.front();
    EXPECT_EQ(w.layer, platform::normalLayer);
    EXPECT_EQ(w.frame.size(), QSizeF(1280, 720));
    EXPECT_EQ(w.applicationName, QStringLiteral("MapleStory"));
    EXPECT_EQ(w.title, QStringLiteral("MapleStory"));
    EXPECT_TRUE(w.hasOwner);
    EXPECT_EQ(w.pixelScale, 1.0);
    const auto corner = source.capture(w, 1280, 720, HUD::levelCorner(QSize(1280, 720)));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->size(), QSize(288, 216));
    EXPECT_EQ(source.lastCapture().bytes, cornerBytes);
    EXPECT_FALSE(source.lastCapture().composite); // openbox does not composite

    // The level changes while the window stays: a new line on its input, a signal.
    game->write("123\n");
    EXPECT_EQ(scanUntil(x11, {123, ScanReason::None}), (ScanResult{123, ScanReason::None}));
    ::kill(pid_t(game->processId()), SIGUSR1);
    EXPECT_EQ(scanUntil(x11, {124, ScanReason::None}), (ScanResult{124, ScanReason::None}));
    // A character's first levels, one digit.
    game->write("7\n");
    EXPECT_EQ(scanUntil(x11, {7, ScanReason::None}), (ScanResult{7, ScanReason::None}));
}

TEST_F(ScanX11, TheScanOfTheProcessReadsItsDisplay)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_TRUE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("88")})) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();

    const QByteArray saved = qgetenv("DISPLAY");
    const bool had = qEnvironmentVariableIsSet("DISPLAY");
    qputenv("DISPLAY", x11.display().toLocal8Bit());
    ScanResult last;
    XvfbSession::waitUntil(
        [&] {
            X11WindowSource ofTheProcess;
            last = HUD::scan(ofTheProcess);
            return last.level == 88;
        },
        15s);
    EXPECT_EQ(last, (ScanResult{88, ScanReason::None}));
    // The null backend reads no window, whatever display there is.
    EXPECT_FALSE(DesktopBackend::null()->canCaptureWindows());
    EXPECT_EQ(HUD::scan(*DesktopBackend::null()->windowSource()), (ScanResult{0, ScanReason::CaptureUnavailable}));

    qunsetenv("DISPLAY");
    X11WindowSource withoutDisplay;
    EXPECT_EQ(HUD::scan(withoutDisplay), (ScanResult{0, ScanReason::CaptureUnavailable}));
    if (had)
        qputenv("DISPLAY", saved);
}

// The poll loop's scanner: one connection for every pass, while the game's window is
// destroyed (the game ends) and a new one made (the game starts again).
TEST_F(ScanX11, TheScannerKeepsItsConnectionWhileTheGameWindowComesAndGoes)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    QProcess *game = x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")});
    ASSERT_NE(game, nullptr) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();

    auto owned = std::make_unique<X11WindowSource>(x11.display().toLocal8Bit());
    const X11WindowSource &source = *owned;
    HUD::Scanner scanner(std::move(owned));
    EXPECT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));

    x11.stop(game);
    EXPECT_EQ(scanner.scan(), waiting);
    ASSERT_NE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("183")}), nullptr) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();
    EXPECT_EQ(scanUntil(scanner, {183, ScanReason::None}), (ScanResult{183, ScanReason::None}));
    EXPECT_EQ(source.connections(), 1);
}

// One source lists window after window, as the scanner's does: each list holds what
// is on the screen at that moment, whatever the last one held, including when the
// window manager leaves and the root's children are listed instead.
TEST_F(ScanX11, AKeptSourceListsTheWindowsOfTheMoment)
{
    if (!XvfbSession::windowManagerInstalled())
        GTEST_SKIP() << "openbox is not installed";
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_TRUE(x11.hasWindowManager());
    ASSERT_NE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")}), nullptr) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();

    X11WindowSource source(x11.display().toLocal8Bit());
    const auto titles = [&] {
        std::vector<std::string> found;
        for (const WindowInfo &w : source.windows().value_or(std::vector<WindowInfo>{}))
            found.push_back(w.title.toStdString());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> gameOnly{"MapleStory"};
    const std::vector<std::string> gameAndOther{"MapleStory", "Other"};
    EXPECT_EQ(titles(), gameOnly);
    {
        PlainWindow other(x11, QRect(0, 0, 300, 200), 0x202020);
        ASSERT_TRUE(other.ok());
        other.setText("_NET_WM_NAME", "UTF8_STRING", "Other");
        other.show();
        ASSERT_TRUE(x11.waitForWindow(QStringLiteral("Other"))) << x11.error();
        EXPECT_TRUE(XvfbSession::waitUntil([&] { return titles() == gameAndOther; }, 15s));
        EXPECT_EQ(titles(), gameAndOther);
    }
    EXPECT_EQ(titles(), gameOnly);

    x11.stopWindowManager();
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return titles() == gameOnly && x11.managedWindows().empty(); }, 15s));
    EXPECT_EQ(titles(), gameOnly);
    // Leaving, the manager maps the game window anew on the root, and the game draws it
    // again when it is exposed there: the pass that sees it drawn reads it.
    EXPECT_EQ(scanUntil(source, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));
    EXPECT_EQ(source.connections(), 1);
}

// A source kept from pass to pass asks for the last capture again with its window list.
// While the game stays as it was the pass uses those answers; whatever changed since (the
// game's pixels, a window moved over the level display without a change in the
// stacking, the game's size) shows in the pass that follows.
TEST_F(ScanX11, AKeptSourceTakesTheCaptureAskedAheadOnlyWhereItStillHolds)
{
    if (const std::string missing = missingWindowTools(); !missing.empty())
        GTEST_SKIP() << missing;
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    QProcess *game = x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")});
    ASSERT_NE(game, nullptr) << x11.error();
    const auto id = x11.waitForWindow(QStringLiteral("MapleStory"));
    ASSERT_TRUE(id) << x11.error();

    // Once the windows of the game's start have come and gone, a pass takes what was
    // asked for with its window list.
    X11WindowSource source(x11.display().toLocal8Bit());
    const auto readAhead = [&](const ScanResult &expected) {
        return XvfbSession::waitUntil([&] { return HUD::scan(source) == expected && source.lastCapture().askedAhead; },
                                      15s);
    };
    ASSERT_TRUE(readAhead({275, ScanReason::None}));
    EXPECT_EQ(source.lastCapture().bytes, cornerBytes);

    // New pixels where nothing moved.
    game->write("123\n");
    EXPECT_EQ(scanUntil(source, {123, ScanReason::None}), (ScanResult{123, ScanReason::None}));
    EXPECT_TRUE(source.lastCapture().askedAhead);

    const std::vector<WindowInfo> listed = titled(x11, QStringLiteral("MapleStory"));
    ASSERT_EQ(listed.size(), 1u);
    const QRect frame = listed.front().frame.toRect();
    {
        // A window above the game, away from its level display, then moved over it.
        PlainWindow lid(x11, QRect(frame.right() - 300, frame.top(), 120, 80), 0x204060, true);
        ASSERT_TRUE(lid.ok());
        lid.setText("_NET_WM_NAME", "UTF8_STRING", "Lid");
        lid.show();
        ASSERT_TRUE(x11.waitForWindow(QStringLiteral("Lid"))) << x11.error();
        EXPECT_TRUE(readAhead({123, ScanReason::None}));
        lid.moveTo(QPoint(frame.left() + 20, frame.bottom() - 60));
        EXPECT_EQ(HUD::scan(source), (ScanResult{0, ScanReason::Hidden}));
        EXPECT_TRUE(source.lastCapture().askedAhead);
    }
    EXPECT_EQ(scanUntil(source, {123, ScanReason::None}), (ScanResult{123, ScanReason::None}));

    // The game grows: its level display moves down with its bottom edge, out of the
    // region captured so far. Once a source of its own reads the game drawn at its new
    // size, the kept one reads it too, and takes it ahead again.
    ASSERT_TRUE(x11.xdotool(
        {QStringLiteral("windowsize"), QString::number(*id), QStringLiteral("1400"), QStringLiteral("1000")}));
    ASSERT_TRUE(XvfbSession::waitUntil(
        [&] {
            const auto now = titled(x11, QStringLiteral("MapleStory"));
            return now.size() == 1 && now.front().frame.size() == QSizeF(1400, 1000);
        },
        15s));
    ASSERT_EQ(scanUntil(x11, {123, ScanReason::None}), (ScanResult{123, ScanReason::None}));
    EXPECT_TRUE(readAhead({123, ScanReason::None}));
    EXPECT_EQ(source.connections(), 1);
}

// The X server goes away under the scanner, breaking its connection, and comes back
// on the same display: the next passes connect again and read the game.
TEST_F(ScanX11, TheScannerReconnectsWhenTheServerRestarts)
{
    XvfbSession x11(XvfbSession::Options{.restartable = true});
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_NE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")}), nullptr) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();

    auto owned = std::make_unique<X11WindowSource>(x11.display().toLocal8Bit());
    const X11WindowSource &source = *owned;
    HUD::Scanner scanner(std::move(owned));
    EXPECT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));
    ASSERT_EQ(source.connections(), 1);

    x11.stopServer();
    // The passes say the display cannot be opened once the break shows on the kept
    // connection; until then (seen once under load, right after the stop) a pass can
    // fail half-way instead.
    EXPECT_EQ(scanUntil(scanner, {0, ScanReason::CaptureUnavailable}), (ScanResult{0, ScanReason::CaptureUnavailable}));

    ASSERT_TRUE(x11.restartServer()) << x11.error();
    EXPECT_EQ(scanner.scan(), waiting);
    ASSERT_NE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("142")}), nullptr) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();
    EXPECT_EQ(scanUntil(scanner, {142, ScanReason::None}), (ScanResult{142, ScanReason::None}));
    EXPECT_EQ(source.connections(), 2);
}

TEST_F(ScanX11, WithoutAnX11DisplayNothingCanBeRead)
{
    for (const QByteArray &display : {QByteArray(), QByteArray(":65535"), QByteArray("not a display")}) {
        X11WindowSource source(display);
        EXPECT_FALSE(source.available()) << display.constData();
        EXPECT_EQ(HUD::scan(source), (ScanResult{0, ScanReason::CaptureUnavailable})) << display.constData();
    }
}

TEST_F(ScanX11, TwoGameWindowsAreReportedAsSuch)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_TRUE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("200")})) << x11.error();
    ASSERT_TRUE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("201")})) << x11.error();
    ASSERT_TRUE(x11.waitForWindows(QStringLiteral("MapleStory"), 2)) << x11.error();

    // A window is viewable a moment before the window manager lists it among its
    // clients, which is where the scan looks: the reading waits until both games count.
    EXPECT_EQ(scanUntil(x11, {0, ScanReason::SeveralWindows}), (ScanResult{0, ScanReason::SeveralWindows}));
}

TEST_F(ScanX11, IgnoresWindowsThatAreNotTheGame)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    EXPECT_EQ(scanOn(x11), waiting) << "no window at all";

    struct Case {
        const char *what;
        QStringList arguments;
        QString title;
        QSizeF size;
    };
    const Case cases[] = {
        {"too small", {"--size", "500x300"}, "MapleStory", QSizeF(500, 300)},
        {"too narrow", {"--size", "599x800"}, "MapleStory", QSizeF(599, 800)},
        {"named otherwise", {"--title", "Notes", "--class", "Notes"}, "Notes", QSizeF(1280, 720)},
        {"a further word",
         {"--title", "MapleStory Helper", "--class", "Helper"},
         "MapleStory Helper",
         QSizeF(1280, 720)},
    };
    for (const Case &c : cases) {
        QProcess *other = x11.start(standIn(), c.arguments);
        ASSERT_NE(other, nullptr) << c.what << ": " << x11.error();
        ASSERT_TRUE(x11.waitForWindow(c.title)) << c.what << ": " << x11.error();
        // The window is seen, with its real size, and passed over.
        const auto seen = titled(x11, c.title);
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen.front().frame.size(), c.size) << c.what;
        EXPECT_EQ(scanOn(x11), waiting) << c.what;
        x11.stop(other);
    }
}

TEST_F(ScanX11, FindsAWindowByItsDesktopApplicationId)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();

    struct Case {
        const char *what;
        const char *property;
        QByteArray id;
        ScanResult answer;
    };
    const Case cases[] = {
        // Found and captured; a plain grey window shows no level.
        {"GTK application id in mixed case", "_GTK_APPLICATION_ID", "com.Nexon.MapleStory", unreadable},
        {"KDE desktop file name", "_KDE_NET_WM_DESKTOP_FILE", "com.nexon.maplestory.desktop", unreadable},
        {"an id merely containing the name", "_GTK_APPLICATION_ID", "com.maplestory.launcher", waiting},
    };
    for (const Case &c : cases) {
        PlainWindow window(x11, QRect(0, 0, 800, 600), 0x808080);
        ASSERT_TRUE(window.ok()) << c.what;
        window.setText("WM_CLASS", "STRING", QByteArray("launcher\0Launcher\0", 18));
        window.setText("_NET_WM_NAME", "UTF8_STRING", "Launcher");
        window.setText(c.property, "UTF8_STRING", c.id);
        window.show();
        ASSERT_TRUE(x11.waitForWindow(QStringLiteral("Launcher"))) << c.what << ": " << x11.error();
        EXPECT_EQ(scanUntil(x11, c.answer), c.answer) << c.what;
    }
}

TEST_F(ScanX11, ReadsTheRootsWindowsWithoutAWindowManager)
{
    XvfbSession x11({.windowManager = false});
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_FALSE(x11.hasWindowManager());
    ASSERT_TRUE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")})) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();

    EXPECT_EQ(scanUntil(x11, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));
    const auto seen = titled(x11, QStringLiteral("MapleStory"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().layer, platform::normalLayer);
    EXPECT_EQ(seen.front().frame.size(), QSizeF(1280, 720));

    // A window marked hidden but left mapped, as a Wayland compositor leaves a minimised
    // XWayland window, is minimised: reported, not read.
    if (!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
        auto xprop = [&](const QStringList &arguments) {
            QProcess tool;
            tool.setProcessEnvironment(x11.environment());
            tool.start(QStringLiteral("xprop"),
                       QStringList{QStringLiteral("-id"), QString::number(seen.front().id)} + arguments);
            return tool.waitForFinished(10000) && tool.exitCode() == 0;
        };
        ASSERT_TRUE(
            xprop({QStringLiteral("-f"), QStringLiteral("_NET_WM_STATE"), QStringLiteral("32a"), QStringLiteral("-set"),
                   QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_STATE_HIDDEN")}));
        EXPECT_EQ(scanUntil(x11, {0, ScanReason::Minimised}), (ScanResult{0, ScanReason::Minimised}));
        ASSERT_TRUE(xprop({QStringLiteral("-remove"), QStringLiteral("_NET_WM_STATE")}));
        EXPECT_EQ(scanUntil(x11, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));
    } else {
        ADD_FAILURE() << "xprop is not installed (Debian package x11-utils)";
    }

    // An unmanaged pop-up is not on the normal layer, whatever its name.
    PlainWindow popUp(x11, QRect(1300, 0, 600, 400), 0x202020, true); // beside the game
    ASSERT_TRUE(popUp.ok());
    popUp.setText("WM_CLASS", "STRING", QByteArray("menu\0MapleStory\0", 16));
    popUp.setText("_NET_WM_NAME", "UTF8_STRING", "MapleStory");
    popUp.show();
    ASSERT_TRUE(x11.waitForWindows(QStringLiteral("MapleStory"), 2)) << x11.error();
    EXPECT_EQ(scanOn(x11), (ScanResult{275, ScanReason::None}));
}

// Under a compositor each top-level window draws into its own pixmap; the capture
// reads that, so a window lying over the game does not matter.
TEST_F(ScanX11, ReadsTheCompositorsCopyOfACoveredWindow)
{
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();

    // Stand in for a compositing manager: have the server redirect every top-level
    // window for as long as this connection lives.
    xcb::Connection compositor(xcb_connect(x11.display().toLocal8Bit().constData(), nullptr));
    ASSERT_FALSE(xcb_connection_has_error(compositor.get()));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(compositor.get())).data->root;
    const auto version = xcb::wait(compositor.get(), xcb_composite_query_version_reply,
                                   xcb_composite_query_version(compositor.get(), 0, 4));
    ASSERT_TRUE(version) << "the X server has no Composite extension";
    ASSERT_TRUE(xcb::succeeded(
        compositor.get(),
        xcb_composite_redirect_subwindows_checked(compositor.get(), root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));

    ASSERT_TRUE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")})) << x11.error();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("MapleStory"))) << x11.error();
    EXPECT_EQ(scanUntil(x11, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));

    // Uncovered, the compositor's copy of the corner is what the screen shows there:
    // the copy is taken at the client's place inside its frame.
    {
        X11WindowSource source(x11.display().toLocal8Bit());
        const auto games = HUD::gameWindows(source.windows().value_or(std::vector<WindowInfo>{}));
        ASSERT_EQ(games.size(), 1u);
        const QRect frame = games.front().frame.toRect();
        const auto copy = source.capture(games.front(), frame.width(), frame.height(), HUD::levelCorner(frame.size()));
        ASSERT_TRUE(copy);
        ASSERT_TRUE(source.lastCapture().composite);
        const auto screen
            = xcb::wait(compositor.get(), xcb_get_image_reply,
                        xcb_get_image(compositor.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(frame.left()),
                                      std::int16_t(frame.bottom() + 1 - 216), 288, 216, ~0u));
        ASSERT_TRUE(screen);
        ASSERT_EQ(xcb_get_image_data_length(screen.get()), cornerBytes);
        const auto *shown = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(screen.get()));
        int differing = 0;
        for (int y = 0; y < 216; ++y) {
            for (int x = 0; x < 288; ++x)
                differing += (copy->pixel(x, y) & 0xffffff) != (shown[y * 288 + x] & 0xffffff);
        }
        EXPECT_EQ(differing, 0);
    }

    // A black window over the whole screen.
    PlainWindow cover(x11, QRect(QPoint(0, 0), x11.screenSize()), 0x000000, true);
    ASSERT_TRUE(cover.ok());
    cover.setText("_NET_WM_NAME", "UTF8_STRING", "Cover");
    cover.show();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("Cover"))) << x11.error();

    X11WindowSource source(x11.display().toLocal8Bit());
    EXPECT_EQ(HUD::scan(source), (ScanResult{275, ScanReason::None}));
    EXPECT_TRUE(source.lastCapture().composite);
    EXPECT_FALSE(source.lastCapture().askedAhead);
    EXPECT_EQ(source.lastCapture().bytes, cornerBytes);
    // The next pass reads the copy asked for with its window list.
    EXPECT_EQ(HUD::scan(source), (ScanResult{275, ScanReason::None}));
    EXPECT_TRUE(source.lastCapture().composite);
    EXPECT_TRUE(source.lastCapture().askedAhead);

    // The compositor goes: the same source takes the screen's pixels again at once (the
    // first pass that does not read the compositor's copy), where the cover lies over
    // the game.
    compositor.reset();
    ScanResult last;
    EXPECT_TRUE(XvfbSession::waitUntil(
        [&] {
            last = HUD::scan(source);
            return last != ScanResult{275, ScanReason::None};
        },
        15s));
    EXPECT_EQ(last, (ScanResult{0, ScanReason::Hidden}));
    EXPECT_FALSE(source.lastCapture().composite);
}

// Without a compositor the capture sees the screen: a minimised game, or a window lying
// over its level display, is reported rather than read; a window elsewhere on the game
// does not matter.
TEST_F(ScanX11, AMinimisedOrCoveredGameIsReportedNotRead)
{
    if (const std::string missing = missingWindowTools(); !missing.empty())
        GTEST_SKIP() << missing;
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_TRUE(x11.hasWindowManager());
    ASSERT_TRUE(x11.start(standIn(), {QStringLiteral("--level"), QStringLiteral("275")})) << x11.error();
    const auto id = x11.waitForWindow(QStringLiteral("MapleStory"));
    ASSERT_TRUE(id) << x11.error();
    const QString window = QString::number(*id);
    HUD::Scanner scanner(std::make_unique<X11WindowSource>(x11.display().toLocal8Bit()));
    ASSERT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));

    const std::vector<WindowInfo> listed = titled(x11, QStringLiteral("MapleStory"));
    ASSERT_EQ(listed.size(), 1u);
    const QRect frame = listed.front().frame.toRect();
    const QRect corner(frame.left(), frame.bottom() + 1 - 216, 288, 216);

    ASSERT_TRUE(x11.xdotool({QStringLiteral("windowminimize"), window}));
    EXPECT_EQ(scanUntil(scanner, {0, ScanReason::Minimised}), (ScanResult{0, ScanReason::Minimised}));
    ASSERT_TRUE(x11.xdotool({QStringLiteral("windowmap"), window}));
    EXPECT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));

    {
        // Over the top-right of the game, away from the level display.
        PlainWindow aside(x11, QRect(frame.right() - 300, frame.top(), 300, 200), 0x000000, true);
        ASSERT_TRUE(aside.ok());
        aside.show();
        EXPECT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));
    }
    {
        // A small window over one corner of the level display.
        PlainWindow cover(x11, QRect(corner.right() - 40, corner.top(), 60, 40), 0x204060, true);
        ASSERT_TRUE(cover.ok());
        cover.show();
        EXPECT_EQ(scanUntil(scanner, {0, ScanReason::Hidden}), (ScanResult{0, ScanReason::Hidden}));
    }
    EXPECT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));

    // Unmapped by the game itself: the window manager forgets it.
    ASSERT_TRUE(x11.xdotool({QStringLiteral("windowunmap"), window}));
    EXPECT_EQ(scanUntil(scanner, waiting), waiting);
    ASSERT_TRUE(x11.xdotool({QStringLiteral("windowmap"), window}));
    EXPECT_EQ(scanUntil(scanner, {275, ScanReason::None}), (ScanResult{275, ScanReason::None}));
}

// A source kept from pass to pass asks about a window once and then keeps what it learnt
// from the window's events. Without a window manager nothing else touches the windows, so
// the count is exact: a list in which nothing changed asks about none; a change to a
// window's name, class, type or state, a move, a new window and a destroyed one each show
// in the very next list, and only the window concerned is asked about again.
TEST_F(ScanX11, AKeptSourceAsksAgainOnlyAboutTheWindowThatChanged)
{
    XvfbSession x11({.windowManager = false});
    ASSERT_TRUE(x11.ok()) << x11.error();
    PlainWindow first(x11, QRect(10, 10, 300, 200), 0x202020);
    PlainWindow second(x11, QRect(400, 10, 300, 200), 0x404040);
    ASSERT_TRUE(first.ok() && second.ok());
    first.setText("_NET_WM_NAME", "UTF8_STRING", "First");
    second.setText("_NET_WM_NAME", "UTF8_STRING", "Second");
    first.show();
    second.show();
    first.sync();
    second.sync();

    X11WindowSource source(x11.display().toLocal8Bit());
    const auto seen = [&](const PlainWindow &window) { return listedAs(source, window.id()); };
    // What a source of its own, new, sees of the window: the truth to compare with.
    const auto afresh = [&](const PlainWindow &window) {
        X11WindowSource fresh(x11.display().toLocal8Bit());
        return listedAs(fresh, window.id());
    };
    const auto same = [](const WindowInfo &a, const WindowInfo &b) {
        return a.layer == b.layer && a.frame == b.frame && a.hasOwner == b.hasOwner
            && a.applicationName == b.applicationName && a.title == b.title && a.applicationId == b.applicationId
            && a.shown == b.shown;
    };
    ASSERT_TRUE(seen(first));
    EXPECT_EQ(source.lastList().clients, 2);
    EXPECT_EQ(source.lastList().asked, 2);
    ASSERT_TRUE(seen(first));
    EXPECT_EQ(source.lastList().asked, 0);

    struct Change {
        const char *what;
        std::function<void()> make;
        std::function<bool(const WindowInfo &)> shows;
    };
    const Change changes[] = {
        {"name", [&] { first.setText("_NET_WM_NAME", "UTF8_STRING", "Renamed"); },
         [](const WindowInfo &w) { return w.title == QStringLiteral("Renamed"); }},
        {"class", [&] { first.setText("WM_CLASS", "STRING", QByteArray("notes\0Notes\0", 12)); },
         [](const WindowInfo &w) { return w.applicationName == QStringLiteral("Notes") && w.hasOwner; }},
        {"type", [&] { first.setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"}); },
         [](const WindowInfo &w) { return w.layer != platform::normalLayer; }},
        {"type back", [&] { first.setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"}); },
         [](const WindowInfo &w) { return w.layer == platform::normalLayer; }},
        {"state", [&] { first.setAtoms("_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"}); },
         [](const WindowInfo &w) { return !w.shown; }},
        {"state back", [&] { first.setAtoms("_NET_WM_STATE", {}); }, [](const WindowInfo &w) { return w.shown; }},
        {"a move", [&] { first.moveTo(QPoint(50, 600)); },
         [](const WindowInfo &w) { return w.frame == QRectF(50, 600, 300, 200); }},
    };
    for (const Change &change : changes) {
        change.make();
        first.sync();
        const std::optional<WindowInfo> kept = seen(first);
        ASSERT_TRUE(kept) << change.what;
        EXPECT_TRUE(change.shows(*kept)) << change.what;
        EXPECT_EQ(source.lastList().asked, 1) << change.what;
        const std::optional<WindowInfo> truth = afresh(first);
        ASSERT_TRUE(truth) << change.what;
        EXPECT_TRUE(same(*kept, *truth)) << change.what;
        // The other window was not asked about, and is still what it was.
        const std::optional<WindowInfo> other = seen(second);
        ASSERT_TRUE(other) << change.what;
        EXPECT_EQ(other->title, QStringLiteral("Second")) << change.what;
        EXPECT_EQ(source.lastList().asked, 0) << change.what;
    }

    {
        PlainWindow third(x11, QRect(800, 10, 300, 200), 0x606060);
        ASSERT_TRUE(third.ok());
        third.setText("_NET_WM_NAME", "UTF8_STRING", "Third");
        third.show();
        third.sync();
        const std::optional<WindowInfo> added = seen(third);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->title, QStringLiteral("Third"));
        EXPECT_EQ(source.lastList().clients, 3);
        EXPECT_EQ(source.lastList().asked, 1);
    }
    // A frame of its own, as a window manager makes, with the client inside it marked
    // as managed: moving the frame moves the client, with no event on the client itself.
    {
        PlainWindow frame(x11, QRect(900, 500, 320, 240), 0x101010);
        PlainWindow framed(x11, QRect(0, 0, 300, 200), 0x808080);
        ASSERT_TRUE(frame.ok() && framed.ok());
        frame.sync(); // made before the client is put inside
        framed.setText("_NET_WM_NAME", "UTF8_STRING", "Framed");
        framed.markManaged();
        framed.reparentInto(frame, QPoint(10, 20));
        framed.show();
        framed.sync();
        frame.show();
        frame.sync();
        const std::optional<WindowInfo> inside = seen(framed);
        ASSERT_TRUE(inside);
        EXPECT_EQ(inside->frame, QRectF(910, 520, 300, 200));
        frame.moveTo(QPoint(100, 700));
        const std::optional<WindowInfo> carried = seen(framed);
        ASSERT_TRUE(carried);
        EXPECT_EQ(carried->frame, QRectF(110, 720, 300, 200));
        EXPECT_EQ(source.lastList().asked, 1);
    }

    // Destroyed: gone from the next list, and nothing asked.
    const auto left = source.windows();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 2u);
    EXPECT_EQ(source.lastList().clients, 2);
    EXPECT_EQ(source.lastList().asked, 0);
    EXPECT_EQ(source.connections(), 1);
}

// Under a window manager the clients sit in its frames: the kept source notices the
// frame moved by the manager, a new name and a minimised window, as a new source sees
// them, without being asked about the windows that stayed as they were.
TEST_F(ScanX11, AKeptSourceSeesWhatTheWindowManagerChanges)
{
    if (const std::string missing = missingWindowTools(); !missing.empty())
        GTEST_SKIP() << missing;
    XvfbSession x11;
    ASSERT_TRUE(x11.ok()) << x11.error();
    ASSERT_TRUE(x11.hasWindowManager());
    PlainWindow window(x11, QRect(100, 100, 400, 300), 0x202020);
    ASSERT_TRUE(window.ok());
    window.setText("WM_CLASS", "STRING", QByteArray("notes\0Notes\0", 12));
    window.setText("_NET_WM_NAME", "UTF8_STRING", "Notes");
    window.show();
    ASSERT_TRUE(x11.waitForWindow(QStringLiteral("Notes"))) << x11.error();

    X11WindowSource source(x11.display().toLocal8Bit());
    const auto kept = [&] { return listedAs(source, window.id()); };
    const auto afresh = [&] {
        X11WindowSource fresh(x11.display().toLocal8Bit());
        return listedAs(fresh, window.id());
    };
    ASSERT_TRUE(kept());
    const QRectF placed = kept()->frame;
    EXPECT_EQ(source.lastList().asked, 0);

    const QString id = QString::number(window.id());
    ASSERT_TRUE(x11.xdotool({QStringLiteral("windowmove"), id, QStringLiteral("700"), QStringLiteral("500")}));
    ASSERT_TRUE(XvfbSession::waitUntil([&] { return afresh() && afresh()->frame != placed; }, 15s));
    const std::optional<WindowInfo> moved = kept();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->frame, afresh()->frame);
    EXPECT_EQ(moved->frame.size(), placed.size());

    window.setText("_NET_WM_NAME", "UTF8_STRING", "Renamed");
    window.sync();
    EXPECT_EQ(kept()->title, QStringLiteral("Renamed"));

    ASSERT_TRUE(x11.xdotool({QStringLiteral("windowminimize"), id}));
    ASSERT_TRUE(XvfbSession::waitUntil([&] { return afresh() && !afresh()->shown; }, 15s));
    const std::optional<WindowInfo> minimised = kept();
    ASSERT_TRUE(minimised);
    EXPECT_FALSE(minimised->shown);
    EXPECT_EQ(source.connections(), 1);
}
