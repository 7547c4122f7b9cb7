// The tray item on a private X server: a system tray that appears after the program has
// started gets the item (the program hears it arrive), the settings menu gives the
// tray's items back once the tray has them, a plain click on the docked icon hides and
// shows the display and the context click opens the tray menu.

#include "default_place.h"
#include "platform/xcb/xcb_helpers.h"
#include "xvfb_session.h"

#include <QRect>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr QSize screenSize = defaultplace::screen;
// The settings button on the handle at its default place, in X coordinates.
constexpr QPoint gear = defaultplace::gear;
// Where the tray host shows the docked icon.
const QRect iconPlace{0, 0, 24, 24};

using xcb::Reply;

// A minimal system tray after the freedesktop.org system tray protocol: it owns the
// screen's tray selection, announces itself to the root window, records dock requests
// and puts a docked icon into its own window.
class TrayHost {
public:
    explicit TrayHost(const QString &display)
        : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~TrayHost() { xcb_disconnect(c_); }
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    bool ok() const { return screen_ != nullptr; }

    // Takes the tray selection and tells the clients that a tray is there.
    bool start()
    {
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, std::int16_t(iconPlace.x()),
                          std::int16_t(iconPlace.y()), std::uint16_t(iconPlace.width()),
                          std::uint16_t(iconPlace.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
        const Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
        if (!owner || owner->owner != window_)
            return false;

        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen_->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window_;
        xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
        xcb_flush(c_);
        return true;
    }

    // The window of the first icon that asked to dock, once one has.
    std::optional<xcb_window_t> dockRequest()
    {
        const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
            const Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            constexpr std::uint32_t requestDock = 0;
            if (message->type == opcode && message->data.data32[1] == requestDock && !icon_)
                icon_ = message->data.data32[2];
        }
        return icon_;
    }

    // Embeds the icon the way a tray does: inside the tray's window, both shown.
    void embed(xcb_window_t icon)
    {
        xcb_reparent_window(c_, icon, window_, 0, 0);
        const std::uint32_t size[] = {std::uint32_t(iconPlace.width()), std::uint32_t(iconPlace.height())};
        xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(c_, icon);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }

    bool viewable(xcb_window_t window) const
    {
        const Reply<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QRect geometry(xcb_window_t window) const
    {
        const Reply<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        return r ? QRect(r->x, r->y, r->width, r->height) : QRect();
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        const Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *c_;
    const xcb_screen_t *screen_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::optional<xcb_window_t> icon_;
};

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = false});
        ASSERT_TRUE(x11->ok()) << x11->error();
        host = std::make_unique<TrayHost>(x11->display());
        ASSERT_TRUE(host->ok());
        ASSERT_TRUE(x11->start(XvfbSession::program(QStringLiteral("maple-hunt")))) << x11->error();
        const auto shown = x11->waitForWindows(QStringLiteral("maple-hunt"), 2);
        ASSERT_TRUE(shown) << x11->error();
        panels.assign(shown->begin(), shown->end());
    }

    bool click(QPoint p) const
    {
        return x11->xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    }

    // The program's viewable windows other than its two panels (and the tray icon).
    std::vector<std::uint32_t> others(std::uint32_t icon = 0) const
    {
        std::vector<std::uint32_t> found;
        for (std::uint32_t w : x11->viewableWindows(QStringLiteral("maple-hunt"))) {
            if (std::find(panels.begin(), panels.end(), w) == panels.end() && w != icon)
                found.push_back(w);
        }
        return found;
    }

    // Opens the settings menu, measures its height and closes it again (0: no menu).
    int settingsMenuHeight()
    {
        if (!click(gear))
            return 0;
        std::vector<std::uint32_t> menus;
        if (!XvfbSession::waitUntil([&] { return (menus = others()).size() == 1; }, 15s))
            return 0;
        const int height = host->geometry(menus.front()).height();
        x11->xdotool({"key", "Escape"});
        XvfbSession::waitUntil([&] { return others().empty(); }, 15s);
        return height;
    }

    std::unique_ptr<XvfbSession> x11;
    std::unique_ptr<TrayHost> host;
    std::vector<std::uint32_t> panels;
};

} // namespace

TEST_F(Tray, ALateTrayGetsTheItemAndTheSettingsMenuGivesBackItsItems)
{
    // No tray yet: the settings menu also holds the tray menu's items.
    const int withoutTray = settingsMenuHeight();
    ASSERT_GT(withoutTray, 0) << "the settings menu opened";

    // A tray appears; the program hears it announce itself and docks an icon.
    ASSERT_TRUE(host->start()) << "the tray selection is ours";
    std::optional<xcb_window_t> icon;
    ASSERT_TRUE(XvfbSession::waitUntil([&] { return (icon = host->dockRequest()).has_value(); }, 15s))
        << "no dock request from the program";

    // With the tray item there, the settings menu is back to its own items.
    const int withTray = settingsMenuHeight();
    ASSERT_GT(withTray, 0);
    EXPECT_LT(withTray, withoutTray);

    // A plain click on the docked icon hides the display and shows it again; the
    // context click opens the tray menu.
    host->embed(*icon);
    ASSERT_TRUE(XvfbSession::waitUntil([&] { return host->viewable(*icon); }, 15s));
    auto panelsShown = [&] {
        const std::vector<std::uint32_t> shown = x11->viewableWindows(QStringLiteral("maple-hunt"));
        return std::count_if(panels.begin(), panels.end(), [&](std::uint32_t panel) {
            return std::find(shown.begin(), shown.end(), panel) != shown.end();
        });
    };
    ASSERT_EQ(panelsShown(), 2);
    ASSERT_TRUE(click(iconPlace.center()));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return panelsShown() == 0; }, 15s)) << "hidden by a plain click";
    EXPECT_TRUE(others(*icon).empty()) << "no menu on a plain click";
    // Farther from the first than a double click reaches, so it counts as a click of its own.
    ASSERT_TRUE(click(iconPlace.center() + QPoint(8, 0)));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return panelsShown() == 2; }, 15s)) << "shown by the next one";
    ASSERT_TRUE(x11->xdotool(
        {"mousemove", QString::number(iconPlace.center().x()), QString::number(iconPlace.center().y()), "click", "3"}));
    std::vector<std::uint32_t> menus;
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return (menus = others(*icon)).size() == 1; }, 15s)) << "a tray menu";
    x11->xdotool({"key", "Escape"});
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return others(*icon).empty(); }, 15s));
}
