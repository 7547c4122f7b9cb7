// The real program's panels on a private X server, with and without a window manager:
// where they appear, what they tell the window system, that they never take the focus
// from the game, that clicks fall through the card, and that Ctrl+F8 and dragging work.

#include "default_place.h"
#include "platform/xcb/xcb_helpers.h"
#include "xvfb_session.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr QSize screenSize = defaultplace::screen;
// The program's default place on that screen.
constexpr QRect defaultHandle = defaultplace::handle;
constexpr QRect defaultCard = defaultplace::card;
// The middle of the handle's grip area.
constexpr QPoint gripSpot = defaultplace::grip;
// Somewhere on the card, away from its kind badge and status line.
const QPoint cardSpot{1100, 480};

using xcb::Reply;

// The test's own connection to the server: a window standing in for the game (a plain
// window that takes the focus and records the clicks it gets), and queries about the
// program's windows.
class Server {
public:
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately. On failure root_ stays XCB_WINDOW_NONE, which is what ok() tests, and the
    // destructor still has an object to release.
    explicit Server(const QString &display)
        : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Server() { xcb_disconnect(c_); }
    // The connection has one owner; a copy would disconnect it a second time.
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool ok() const { return root_ != XCB_WINDOW_NONE; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char *name) const
    {
        // The 0 asks the server to create the atom if nobody has used the name yet, so
        // XCB_ATOM_NONE comes back only when the request fails. Each call is a round trip to the
        // server.
        const Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The game: a screen-sized window of the normal kind, focused.
    xcb_window_t openGame()
    {
        game_ = xcb_generate_id(c_);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // The values must stand in the order of their mask bits, not of the arguments: the back
        // pixel's bit is lower than the event mask's. Selecting button presses is what brings the
        // clicks to gameClicks().
        const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, game_, root_, 0, 0, std::uint16_t(screenSize.width()),
                          std::uint16_t(screenSize.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const char title[] = "MapleStory";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, game_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(std::strlen(title)), title);
        // WM_HINTS: the input field (flag 1) set, so a window manager gives it the focus.
        const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, game_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        // The title and hints are set before mapping because a window manager reads them when the
        // window asks to be shown. Mapping is not finished on return, so the caller waits for
        // viewable() before giving the window the focus.
        xcb_map_window(c_, game_);
        xcb_flush(c_);
        return game_;
    }

    void focus(xcb_window_t window)
    {
        // The server refuses the focus to a window that is not viewable. xcb buffers requests, so
        // without the flush this one could sit in the client while a test already waits for its
        // effect.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    // Asks the window manager to make the game full screen.
    void makeFullScreen(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = 1; // add
        event.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
        event.data.data32[3] = 1; // from an application
        // A state change is a request to the window manager, so it goes to the root with the two
        // substructure masks, which a window manager listens for. Sent to the window itself, it
        // would reach only the client. data32[2] stays 0 because no second state is asked for.
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c_);
    }

    // The window manager's close request, as a close button would send it.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window, here the program. Unlike the full-screen request it does not pass through the
        // window manager, so it also works on the bare server.
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(c_);
    }

    // Root positions of the clicks the game has received so far.
    const std::vector<QPoint> &gameClicks()
    {
        // Takes every waiting event without blocking and keeps only the button presses. clicks_
        // grows over the life of the object, so a test can poll this until a click arrives and
        // then compare the whole history.
        while (xcb_generic_event_t *raw = xcb_poll_for_event(c_)) {
            const Reply<xcb_generic_event_t> event(raw);
            // The top bit of response_type marks events sent by another client; masking it off
            // leaves the event's kind.
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(raw);
                clicks_.emplace_back(press->root_x, press->root_y);
            }
        }
        return clicks_;
    }

    QRect geometry(xcb_window_t window) const
    {
        const Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        // The position in the geometry reply is relative to the parent, which may be a window
        // manager's frame. Translating the window's own (0, 0) to the root gives its place on the
        // screen in either case. A window that is gone yields an empty rectangle.
        const Reply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
        if (!g || !at)
            return {};
        return QRect(at->dst_x, at->dst_y, g->width, g->height);
    }

    bool viewable(xcb_window_t window) const
    {
        const Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        // Viewable means that the window and all its ancestors are mapped. A game whose frame has
        // been hidden therefore counts as not viewable, even if the game window itself is still
        // mapped.
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    bool overrideRedirect(xcb_window_t window) const
    {
        const Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return a && a->override_redirect;
    }

    std::vector<std::uint32_t> values(xcb_window_t window, const char *property, xcb_atom_t type) const
    {
        const Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(property), type, 0, 1024), nullptr));
        // A property that is absent or has another type or format gives an empty list, so callers
        // can compare the result directly without a separate error check.
        if (!r || r->format != 32 || r->type != type)
            return {};
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(r.get()));
        // The length is in bytes and each value takes four, so 8 bytes make 2 values. The values
        // are copied out because the data belongs to the reply.
        return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(r.get()) / 4);
    }
    std::vector<std::uint32_t> atoms(xcb_window_t window, const char *property) const
    {
        return values(window, property, XCB_ATOM_ATOM);
    }
    bool hasAtom(xcb_window_t window, const char *property, const char *name) const
    {
        const std::vector<std::uint32_t> list = atoms(window, property);
        return std::find(list.begin(), list.end(), atom(name)) != list.end();
    }

    xcb_window_t inputFocus() const
    {
        const Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
    }
    xcb_window_t activeWindow() const
    {
        // This root property is kept by the window manager. On the bare server nobody sets it and
        // the result is XCB_WINDOW_NONE, so the tests consult it only when openbox runs.
        const std::vector<std::uint32_t> active = values(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return active.empty() ? xcb_window_t(XCB_WINDOW_NONE) : active.front();
    }

    // Number of rectangles in a window's input region.
    int inputRectangles(xcb_window_t window) const
    {
        const Reply<xcb_shape_get_rectangles_reply_t> r(
            xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, window, XCB_SHAPE_SK_INPUT), nullptr));
        // A failed query gives -1, which keeps it apart from 0, the answer for a window that takes
        // no pointer input.
        return r ? r->rectangles_len : -1;
    }

    // Whether a window's bounding region (the part of it that is drawn at all) holds the
    // point, in the window's coordinates.
    bool drawnAt(xcb_window_t window, int x, int y) const
    {
        // A window without a shape of its own reports one rectangle covering all of it, so the
        // corners of an unshaped panel count as drawn.
        const Reply<xcb_shape_get_rectangles_reply_t> r(
            xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, window, XCB_SHAPE_SK_BOUNDING), nullptr));
        if (!r)
            return false;
        const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(r.get());
        for (std::uint32_t i = 0; i < r->rectangles_len; ++i) {
            if (QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(x, y))
                return true;
        }
        return false;
    }

    // Poses as a compositing manager (owner of _NET_WM_CM_S0) while `on`.
    void pretendCompositor(bool on)
    {
        // The two conditions make a repeated call with the same value harmless: no second window
        // is created and none is destroyed twice. The window only has to own the selection, so it
        // is a single input-only pixel off the screen and is never mapped.
        if (on && compositor_ == XCB_WINDOW_NONE) {
            compositor_ = xcb_generate_id(c_);
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, compositor_, root_, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_set_selection_owner(c_, compositor_, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        } else if (!on && compositor_ != XCB_WINDOW_NONE) {
            xcb_destroy_window(c_, compositor_); // gives the selection up
            compositor_ = XCB_WINDOW_NONE;
        }
        xcb_flush(c_);
    }

    // The screen's pixels in a rectangle.
    QByteArray pixels(const QRect &area) const
    {
        // Reads from the root, so the result is what the screen shows there, whichever windows it
        // belongs to. The area must lie on the screen, or the request fails and the array is
        // empty. The tests only compare such arrays with each other and never interpret the
        // pixels.
        const Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(area.x()), std::int16_t(area.y()),
                          std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
            nullptr));
        if (!r)
            return {};
        return QByteArray(reinterpret_cast<const char *>(xcb_get_image_data(r.get())),
                          xcb_get_image_data_length(r.get()));
    }

    // The root's children from the bottom of the stack to the top.
    std::vector<xcb_window_t> stack() const
    {
        // The order of the reply is what the stacking checks rest on: a later index means nearer
        // to the viewer. It is a snapshot, so it has to be taken again after anything restacks.
        const Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!r)
            return {};
        const xcb_window_t *children = xcb_query_tree_children(r.get());
        return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(r.get()));
    }

    // The top-level window that takes the input at a point of the screen (the server
    // skips windows whose input region leaves the point out).
    xcb_window_t topLevelAt(QPoint p) const
    {
        const Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, root_, root_, std::int16_t(p.x()), std::int16_t(p.y())), nullptr));
        return r ? r->child : xcb_window_t(XCB_WINDOW_NONE);
    }

    // The top-level window (a child of the root) that holds `window`.
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        // Climbs from parent to parent until the next one is the root. On the bare server the game
        // is its own top-level window; under openbox the loop ends at the frame around it, which
        // is what stack() and topLevelAt() report.
        for (;;) {
            const Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
            if (!r || r->parent == root_ || r->parent == XCB_WINDOW_NONE)
                return window;
            window = r->parent;
        }
    }

private:
    xcb_connection_t *c_;
    // Stays XCB_WINDOW_NONE when the connection failed.
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t game_ = XCB_WINDOW_NONE;
    xcb_window_t compositor_ = XCB_WINDOW_NONE;
    std::vector<QPoint> clicks_;
};

// The program on a private server, beside a focused game window; parameter: whether
// openbox manages the screen.
class Panels : public ::testing::TestWithParam<bool> {
protected:
    // The order matters: the game is open and focused before the program starts, so a panel that
    // took the focus on appearing would be noticed. The session comes first because both the
    // test's connection and the program need its display.
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = GetParam()});
        ASSERT_TRUE(x11->ok()) << x11->error();
        server = std::make_unique<Server>(x11->display());
        ASSERT_TRUE(server->ok());

        game = server->openGame();
        ASSERT_TRUE(XvfbSession::waitUntil([&] { return server->viewable(game); }, 10s));
        server->focus(game);
        // Only a window manager publishes the active window. Waiting for it here keeps the later
        // focus checks from seeing a value that openbox has not updated yet.
        if (GetParam()) {
            ASSERT_TRUE(XvfbSession::waitUntil([&] { return server->activeWindow() == game; }, 10s))
                << "openbox takes note of the focused game";
        }

        program = x11->start(XvfbSession::program(QStringLiteral("maple-hunt")));
        ASSERT_TRUE(program) << x11->error();
        // No level has been read in this fixture, so the program shows just the handle and the
        // card.
        const auto shown = x11->waitForWindows(QStringLiteral("maple-hunt"), 2);
        ASSERT_TRUE(shown) << x11->error();
        for (std::uint32_t window : *shown) {
            // The windows are told apart by size alone, since the search by name returns both. One
            // that does not match leaves its id at 0, which the assertions below catch.
            const QSize size = server->geometry(window).size();
            if (size == QSize(28, 106))
                handle = window;
            else if (size == QSize(360, 120))
                card = window;
        }
        ASSERT_NE(handle, 0u) << "a 28 × 106 handle";
        ASSERT_NE(card, 0u) << "a 360 × 120 card";
    }

    void expectGameKeepsTheFocus(const char *when)
    {
        // The server's input focus is checked in both setups; the window manager's own idea of the
        // active window exists only with openbox.
        EXPECT_EQ(server->inputFocus(), game) << when;
        if (GetParam()) {
            EXPECT_EQ(server->activeWindow(), game) << when;
        }
    }

    bool bothViewable() const { return server->viewable(handle) && server->viewable(card); }
    // This is not the opposite of bothViewable(): with only one panel hidden both are false, so
    // waiting on either one requires the two panels to agree.
    bool bothWithdrawn() const { return !server->viewable(handle) && !server->viewable(card); }

    // Ends the program as a session would and returns its exit status (-1: it did not end).
    int terminate()
    {
        ::kill(pid_t(program->processId()), SIGTERM);
        // A process killed outright by the signal counts as crashed and gives -1. A result of 0
        // therefore shows that the program caught SIGTERM and quit by itself.
        if (!program->waitForFinished(10000) || program->exitStatus() != QProcess::NormalExit)
            return -1;
        return program->exitCode();
    }

    QString configFile() const
    {
        // The folder comes from the session's environment, the one the program is started with, so
        // both look at the same file.
        return QDir(x11->environment().value(QStringLiteral("XDG_CONFIG_HOME")))
            .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
    }

    // Members are destroyed in reverse order, so the test's connection closes before the session
    // that runs its X server goes away. Keep x11 above server.
    std::unique_ptr<XvfbSession> x11;
    std::unique_ptr<Server> server;
    QProcess *program = nullptr;
    xcb_window_t game = XCB_WINDOW_NONE;
    xcb_window_t handle = 0;
    xcb_window_t card = 0;
};

} // namespace

TEST_P(Panels, AppearAtTheDefaultPlaceWithTheirHintsAndLeaveTheFocusAlone)
{
    EXPECT_EQ(server->geometry(handle), defaultHandle);
    EXPECT_EQ(server->geometry(card), defaultCard);
    expectGameKeepsTheFocus("after start-up");

    for (xcb_window_t panel : {handle, card}) {
        // Override-redirect windows are left alone by a window manager. That is why both setups
        // expect the same positions and why no frame may appear around a panel.
        EXPECT_TRUE(server->overrideRedirect(panel)) << "no window manager frames, focuses or hides a panel";
        EXPECT_EQ(server->topLevelOf(panel), panel) << "not reparented into a frame";
        EXPECT_EQ(server->atoms(panel, "_NET_WM_WINDOW_TYPE"),
                  (std::vector<std::uint32_t>{server->atom("_NET_WM_WINDOW_TYPE_DOCK")}));
        for (const char *state :
             {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            EXPECT_TRUE(server->hasAtom(panel, "_NET_WM_STATE", state)) << state;
        // 0xFFFFFFFF is the value that stands for all desktops.
        EXPECT_EQ(server->values(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
                  (std::vector<std::uint32_t>{0xFFFFFFFF}));
        const std::vector<std::uint32_t> hints = server->values(panel, "WM_HINTS", XCB_ATOM_WM_HINTS);
        // The next line reads the first two fields: bit 0 of the flags says that the input field
        // is valid, and the field itself must then be 0.
        ASSERT_GE(hints.size(), 2u);
        EXPECT_TRUE((hints[0] & 1) && hints[1] == 0) << "the input hint says: no keyboard input";
    }
    if (GetParam()) {
        // The client list holds the windows that openbox manages. Finding the game in it shows
        // that the list is filled, so the panels' absence from it means something.
        const std::vector<std::uint32_t> managed = server->values(server->root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
        EXPECT_NE(std::find(managed.begin(), managed.end(), game), managed.end()) << "the game is managed";
        for (xcb_window_t panel : {handle, card})
            EXPECT_EQ(std::find(managed.begin(), managed.end(), panel), managed.end())
                << "no taskbar, pager or window cycling lists a panel";
    }

    EXPECT_EQ(server->inputRectangles(card), 0) << "the card takes no input at all";
    EXPECT_EQ(server->inputRectangles(handle), 1) << "the handle takes clicks over its whole rectangle";

    // Above the game.
    const std::vector<xcb_window_t> stack = server->stack();
    // The index in the stack serves as the height. The panels are children of the root themselves,
    // while the game may sit inside a frame, so its top-level window is the one to look up.
    const auto position = [&](xcb_window_t w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    EXPECT_GT(position(handle), position(server->topLevelOf(game)));
    EXPECT_GT(position(card), position(server->topLevelOf(game)));
}

TEST_P(Panels, ClicksFallThroughTheCardButNotTheHandleAndNeverMoveTheFocus)
{
    const auto clickAt = [&](QPoint p) {
        return x11->xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    };
    EXPECT_EQ(server->topLevelAt(cardSpot), server->topLevelOf(game)) << "the card is no target for the pointer";
    EXPECT_EQ(server->topLevelAt(gripSpot), handle);
    expectGameKeepsTheFocus("before the clicks");
    ASSERT_TRUE(clickAt(cardSpot));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !server->gameClicks().empty(); }, 15s));
    EXPECT_EQ(server->gameClicks(), (std::vector<QPoint>{cardSpot})) << "the click on the card reached the game";

    // Two spots of the grip area (the buttons above and below it have their own work).
    ASSERT_TRUE(clickAt(QPoint(defaultHandle.x() + 6, defaultHandle.y() + 38)));
    ASSERT_TRUE(clickAt(QPoint(defaultHandle.x() + 21, defaultHandle.y() + 66)));
    XvfbSession::waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(server->gameClicks().size(), 1u) << "the handle keeps its clicks";
    expectGameKeepsTheFocus("after clicks on the card and the handle");
    EXPECT_TRUE(bothViewable());
}

TEST_P(Panels, TheHandlesButtonsWorkWithoutTakingTheFocus)
{
    const QPoint chevron(defaultHandle.x() + 14, defaultHandle.y() + 89); // 72 to 106 from the top
    const QPoint gear(defaultHandle.x() + 14, defaultHandle.y() + 15); // 0 to 31 from the top
    const auto clickAt = [&](QPoint p) {
        return x11->xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    };

    ASSERT_TRUE(clickAt(chevron));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !server->viewable(card); }, 15s)) << "folded away";
    EXPECT_TRUE(server->viewable(handle));
    expectGameKeepsTheFocus("after folding");
    ASSERT_TRUE(clickAt(chevron));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->viewable(card); }, 15s)) << "unfolded";
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->geometry(card) == defaultCard; }, 15s)) << "back in place";
    expectGameKeepsTheFocus("after unfolding");

    // The gear opens the settings menu; Escape closes it, and the focus is where it was.
    ASSERT_TRUE(clickAt(gear));
    EXPECT_TRUE(
        XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() == 3; }, 15s))
        << "a menu beside the handle";
    ASSERT_TRUE(x11->xdotool({"key", "Escape"}));
    EXPECT_TRUE(
        XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() == 2; }, 15s));
    expectGameKeepsTheFocus("after the settings menu");
    EXPECT_TRUE(server->gameClicks().empty()) << "the handle's clicks are its own";
}

TEST_P(Panels, CtrlF8HidesAndRestoresInEveryLockState)
{
    for (const XvfbSession::LockState &lock : XvfbSession::lockStates()) {
        if (lock.key) {
            ASSERT_TRUE(x11->xdotool({"key", lock.key}));
            ASSERT_TRUE(x11->modifierState() & lock.bit) << lock.what;
        }
        ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
        EXPECT_TRUE(XvfbSession::waitUntil([&] { return bothWithdrawn(); }, 15s)) << lock.what << ": hidden";
        ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
        EXPECT_TRUE(XvfbSession::waitUntil([&] { return bothViewable(); }, 15s)) << lock.what << ": restored";
        EXPECT_EQ(server->geometry(handle), defaultHandle) << lock.what;
        EXPECT_EQ(server->geometry(card), defaultCard) << lock.what;
        expectGameKeepsTheFocus(lock.what);
        if (lock.key) {
            ASSERT_TRUE(x11->xdotool({"key", lock.key}));
        }
    }
}

TEST_P(Panels, DraggingTheGripMovesTheDisplayAndRemembersIt)
{
    const QPoint to = gripSpot + QPoint(-300, -150);
    ASSERT_TRUE(x11->xdotool({"mousemove", QString::number(gripSpot.x()), QString::number(gripSpot.y()), "mousedown",
                              "1", "mousemove", QString::number(gripSpot.x() - 100), QString::number(gripSpot.y() - 40),
                              "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
    const QRect movedHandle = defaultHandle.translated(-300, -150);
    const QRect movedCard = defaultCard.translated(-300, -150);
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->geometry(handle) == movedHandle; }, 15s))
        << "the grabbed spot stays under the pointer";
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->geometry(card) == movedCard; }, 15s))
        << "the card goes along";
    expectGameKeepsTheFocus("after the drag");

    // A drag that would push the display off the screen keeps it on.
    ASSERT_TRUE(x11->xdotool({"mousemove", QString::number(to.x()), QString::number(to.y()), "mousedown", "1",
                              "mousemove", "1430", "5", "mouseup", "1"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->geometry(handle) == QRect(1412, 7, 28, 106); }, 15s))
        << "at the top right corner, the handle 7 below the top so that the card fits";
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->geometry(card) == QRect(1044, 0, 360, 120); }, 15s))
        << "the card's top edge on the screen's";

    EXPECT_EQ(terminate(), 0);
    // The handle's top-left corner, in global screen coordinates.
    EXPECT_EQ(QSettings(configFile(), QSettings::IniFormat).value(QStringLiteral("handlePosition")).toString(),
              QStringLiteral("{1412, 7}"));
}

TEST_P(Panels, LeaveOutTheirTransparentCornersWhereNoCompositorBlendsThem)
{
    // No compositing manager runs here: the rounded corners are not part of the windows.
    for (xcb_window_t panel : {handle, card}) {
        const QSize size = server->geometry(panel).size();
        EXPECT_FALSE(server->drawnAt(panel, 0, 0)) << "top-left corner";
        EXPECT_FALSE(server->drawnAt(panel, size.width() - 1, size.height() - 1)) << "bottom-right corner";
        EXPECT_TRUE(server->drawnAt(panel, size.width() / 2, size.height() / 2));
        EXPECT_TRUE(server->drawnAt(panel, 0, size.height() / 2)) << "the left edge is drawn";
    }
    // With a compositor they are whole windows again, from their next showing on.
    server->pretendCompositor(true);
    const auto hideAndShow = [&] {
        ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
        ASSERT_TRUE(XvfbSession::waitUntil([&] { return bothWithdrawn(); }, 15s));
        ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
        ASSERT_TRUE(XvfbSession::waitUntil([&] { return bothViewable(); }, 15s));
    };
    hideAndShow();
    for (xcb_window_t panel : {handle, card})
        EXPECT_TRUE(server->drawnAt(panel, 0, 0)) << "the compositor shows the corners' transparency";
    server->pretendCompositor(false);
    hideAndShow();
    for (xcb_window_t panel : {handle, card})
        EXPECT_FALSE(server->drawnAt(panel, 0, 0)) << "the compositor went away";
}

TEST_P(Panels, RefuseToCloseButLetTheProgramQuit)
{
    server->askToClose(handle);
    server->askToClose(card);
    // A fixed pause again: the panels are viewable before the requests are handled, so checking at
    // once would prove nothing.
    XvfbSession::waitUntil([] { return false; }, 500ms);
    EXPECT_TRUE(bothViewable()) << "panels are withdrawn by the program only";
    EXPECT_EQ(terminate(), 0) << "the panels do not hold up quitting";
}

// Runs each Panels test twice, and the last argument turns the parameter into a readable suffix of
// the test's name.
INSTANTIATE_TEST_SUITE_P(X11, Panels, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "WithOpenbox" : "Bare";
});

// Only a window manager has desktops and full-screen windows.
class PanelsWithOpenbox : public Panels { };

TEST_P(PanelsWithOpenbox, StayOnEveryDesktopAndAboveAFullScreenGame)
{
    ASSERT_TRUE(x11->xdotool({"set_desktop", "1"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !server->viewable(game); }, 15s)) << "the game stays on desktop 0";
    EXPECT_TRUE(bothViewable()) << "the panels are on desktop 1 too";
    ASSERT_TRUE(x11->xdotool({"set_desktop", "0"}));
    ASSERT_TRUE(XvfbSession::waitUntil([&] { return server->viewable(game); }, 15s));
    server->focus(game);

    server->makeFullScreen(game);
    ASSERT_TRUE(XvfbSession::waitUntil(
        [&] { return server->hasAtom(game, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }, 15s));
    XvfbSession::waitUntil([] { return false; }, 300ms);
    ASSERT_TRUE(
        x11->xdotool({"mousemove", QString::number(gripSpot.x()), QString::number(gripSpot.y()), "click", "1"}));
    ASSERT_TRUE(
        x11->xdotool({"mousemove", QString::number(cardSpot.x()), QString::number(cardSpot.y()), "click", "1"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !server->gameClicks().empty(); }, 15s));
    XvfbSession::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(server->gameClicks(), (std::vector<QPoint>{cardSpot}))
        << "the handle lies above the full-screen game and takes its click; the card lets its click through";
    const std::vector<xcb_window_t> stack = server->stack();
    EXPECT_GT(std::find(stack.begin(), stack.end(), handle) - stack.begin(),
              std::find(stack.begin(), stack.end(), server->topLevelOf(game)) - stack.begin());
    expectGameKeepsTheFocus("full screen");
}

// Instantiated with true only; on the bare server there would be no desktops to switch and nobody
// to answer the full-screen request.
INSTANTIATE_TEST_SUITE_P(X11, PanelsWithOpenbox, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "WithOpenbox"; });

namespace {

// The program beside the stand-in game at level 275: once the level is confirmed the card
// shows a ground, and the click panel lies over its kind badge.
class ClickPanel : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = GetParam()});
        ASSERT_TRUE(x11->ok()) << x11->error();
        server = std::make_unique<Server>(x11->display());
        ASSERT_TRUE(server->ok());
        standin = x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
                             {QStringLiteral("--level"), QStringLiteral("275")});
        ASSERT_TRUE(standin) << x11->error();
        // The game window belongs to another process here, so its id is looked up by title instead
        // of coming from openGame(). This also means that gameClicks() records nothing in this
        // fixture.
        const auto window = x11->waitForWindow(QStringLiteral("MapleStory"));
        ASSERT_TRUE(window) << x11->error();
        game = *window;
        server->focus(game);
        ASSERT_TRUE(XvfbSession::waitUntil([&] { return server->inputFocus() == game; }, 15s));

        ASSERT_TRUE(x11->start(XvfbSession::program(QStringLiteral("maple-hunt")))) << x11->error();
        // Three readings two seconds apart confirm the level.
        const auto shown = x11->waitForWindows(QStringLiteral("maple-hunt"), 3, 30s);
        // The third window is the click panel, which appears with the ground. Three readings two
        // seconds apart take at least four seconds, so the wait is allowed 30.
        ASSERT_TRUE(shown) << x11->error();
        // Again told apart by size. The handle is among the three as well, but these tests need no
        // id for it.
        for (std::uint32_t w : *shown) {
            const QSize size = server->geometry(w).size();
            if (size == QSize(360, 120))
                card = w;
            else if (size == QSize(66, 34))
                hit = w;
        }
        ASSERT_NE(card, 0u);
        ASSERT_NE(hit, 0u) << "a 66 × 34 click panel over the badge";
    }

    // Declared before server so that it is destroyed after it, as the connection needs the
    // display.
    std::unique_ptr<XvfbSession> x11;
    std::unique_ptr<Server> server;
    QProcess *standin = nullptr;
    xcb_window_t game = XCB_WINDOW_NONE;
    xcb_window_t card = 0;
    xcb_window_t hit = 0;
};

} // namespace

TEST_P(ClickPanel, LiesOverTheBadgeUnseenAndTakesItsHoverAndClick)
{
    // 285 right of the card's left edge, 21 below its top.
    const QRect badge(defaultCard.x() + 285, defaultCard.y() + 21, 66, 34);
    EXPECT_EQ(server->geometry(hit), badge);

    // Under the card, which lets the clicks through to it: where no compositor blends
    // its nearly transparent fill, the card hides it.
    const std::vector<xcb_window_t> stack = server->stack();
    const auto position = [&](xcb_window_t w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    EXPECT_LT(position(hit), position(card));
    EXPECT_GT(position(hit), position(server->topLevelOf(game)));

    // The pointer over it tints the badge, and leaving takes the tint away.
    const QPoint away(600, 600);
    ASSERT_TRUE(x11->xdotool({"mousemove", QString::number(away.x()), QString::number(away.y())}));
    XvfbSession::waitUntil([] { return false; }, 300ms);
    const QByteArray plain = server->pixels(badge);
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_TRUE(x11->xdotool({"mousemove", QString::number(badge.center().x()), QString::number(badge.center().y())}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->pixels(badge) != plain; }, 15s)) << "tinted";
    ASSERT_TRUE(x11->xdotool({"mousemove", QString::number(away.x()), QString::number(away.y())}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return server->pixels(badge) == plain; }, 15s)) << "tint gone";

    // A click opens the kind menu beside it, and the game keeps the focus.
    ASSERT_TRUE(x11->xdotool(
        {"mousemove", QString::number(badge.center().x()), QString::number(badge.center().y()), "click", "1"}));
    std::vector<std::uint32_t> windows;
    EXPECT_TRUE(XvfbSession::waitUntil(
        [&] {
            windows = x11->viewableWindows(QStringLiteral("maple-hunt"));
            return windows.size() == 4;
        },
        5s))
        << "a menu appeared";
    EXPECT_EQ(server->inputFocus(), game);
    ASSERT_TRUE(x11->xdotool({"key", "Escape"}));
    EXPECT_TRUE(
        XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() == 3; }, 15s))
        << "and closes on Escape";
    EXPECT_EQ(server->inputFocus(), game);
}

TEST_P(ClickPanel, AnOpenMenuStaysAboveTheCardWhenTheLevelChanges)
{
    const QRect badge(defaultCard.x() + 285, defaultCard.y() + 21, 66, 34);
    ASSERT_TRUE(x11->xdotool(
        {"mousemove", QString::number(badge.center().x()), QString::number(badge.center().y()), "click", "1"}));
    xcb_window_t menu = XCB_WINDOW_NONE;
    ASSERT_TRUE(XvfbSession::waitUntil(
        [&] {
            for (std::uint32_t w : x11->viewableWindows(QStringLiteral("maple-hunt"))) {
                if (w != card && w != hit && server->geometry(w).size() != QSize(28, 106))
                    menu = w;
            }
            return menu != XCB_WINDOW_NONE;
        },
        5s))
        << "the kind menu opened";

    // The game goes up a level; once it is confirmed the card shows it and the display is
    // stacked again, with the menu still open. The level sits left of the menu.
    const QRect levelText(defaultCard.x() + 10, defaultCard.y() + 4, 120, 26);
    const QByteArray before = server->pixels(levelText);
    ASSERT_FALSE(before.isEmpty());
    ::kill(pid_t(standin->processId()), SIGUSR1);
    ASSERT_TRUE(XvfbSession::waitUntil([&] { return server->pixels(levelText) != before; }, 20s))
        << "the card shows the new level";
    XvfbSession::waitUntil([] { return false; }, 300ms);

    EXPECT_TRUE(server->viewable(menu));
    const std::vector<xcb_window_t> stack = server->stack();
    const auto position = [&](xcb_window_t w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    EXPECT_GT(position(menu), position(card)) << "the menu is not covered by the card";
    EXPECT_LT(position(hit), position(card));

    ASSERT_TRUE(x11->xdotool({"key", "Escape"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !server->viewable(menu); }, 15s));
}

// Both setups are run because the stacking is kept with and without a window manager on the
// screen.
INSTANTIATE_TEST_SUITE_P(X11, ClickPanel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithOpenbox" : "Bare";
                         });
