#include "platform/x11/hotkey.h"
#include "platform/xcb/xcb_helpers.h"
#include "xvfb_session.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using platform::Hotkey;
using platform::X11Hotkey;

using namespace std::chrono_literals;

namespace {

// Runs xdotool against the session's server.
bool xdo(const XvfbSession &x11, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(x11.environment());
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Keyboard modifier and lock bits as the server reports them now.
std::uint16_t modifierState(const XvfbSession &x11)
{
    xcb_connection_t *c = xcb_connect(x11.display().toLocal8Bit().constData(), nullptr);
    std::uint16_t mask = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (const auto reply = xcb::wait(c, xcb_query_pointer_reply, xcb_query_pointer(c, root)))
            mask = reply->mask;
    }
    xcb_disconnect(c);
    return mask;
}

// Lets the queued callbacks run for a while.
void pause(std::chrono::milliseconds time)
{
    XvfbSession::waitUntil([] { return false; }, time);
}

class HotkeyX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = {1024, 768}, .windowManager = false});
        ASSERT_TRUE(x11->ok()) << x11->error();
    }

    std::unique_ptr<Hotkey> ctrlF8(int &presses)
    {
        return std::make_unique<X11Hotkey>(
            QKeyCombination(Qt::ControlModifier, Qt::Key_F8),
            [&presses] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                ++presses;
            },
            x11->display().toLocal8Bit());
    }

    std::unique_ptr<XvfbSession> x11;
};

} // namespace

TEST_F(HotkeyX11, CtrlF8ReachesTheCallbackInEveryLockState)
{
    int presses = 0;
    const auto hotkey = ctrlF8(presses);
    ASSERT_TRUE(hotkey->registered());

    struct Case {
        const char *what;
        const char *lock; // the lock key to turn on first, or none
        std::uint16_t bit;
    };
    const Case cases[] = {
        {"no lock", nullptr, 0},
        {"NumLock on", "Num_Lock", XCB_MOD_MASK_2},
        {"CapsLock on", "Caps_Lock", XCB_MOD_MASK_LOCK},
    };
    for (const Case &c : cases) {
        if (c.lock) {
            ASSERT_TRUE(xdo(*x11, {"key", c.lock}));
            ASSERT_TRUE(modifierState(*x11) & c.bit) << c.what << ": the lock is really on";
        }
        const int before = presses;
        ASSERT_TRUE(xdo(*x11, {"key", "ctrl+F8"})) << c.what;
        EXPECT_TRUE(XvfbSession::waitUntil([&] { return presses == before + 1; }, 15s)) << c.what;
        if (c.lock) {
            ASSERT_TRUE(xdo(*x11, {"key", c.lock}));
        }
    }
    // Both locks at once.
    ASSERT_TRUE(xdo(*x11, {"key", "Num_Lock", "Caps_Lock"}));
    ASSERT_TRUE(xdo(*x11, {"key", "ctrl+F8"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return presses == 4; }, 15s)) << "NumLock and CapsLock on";
    ASSERT_TRUE(xdo(*x11, {"key", "Num_Lock", "Caps_Lock"}));

    // Other combinations are not the hotkey.
    ASSERT_TRUE(xdo(*x11, {"key", "F8", "shift+ctrl+F8", "ctrl+F7", "alt+F8"}));
    pause(500ms);
    EXPECT_EQ(presses, 4);
}

TEST_F(HotkeyX11, HoldingTheKeysIsOnePress)
{
    int presses = 0;
    const auto hotkey = ctrlF8(presses);
    ASSERT_TRUE(hotkey->registered());
    // The server repeats a held key after its delay (660 ms by default); hold it well past that.
    ASSERT_TRUE(xdo(*x11, {"keydown", "ctrl+F8", "sleep", "1.5", "keyup", "ctrl+F8"}));
    pause(300ms);
    EXPECT_EQ(presses, 1);
    // And a press after letting go is the next one.
    ASSERT_TRUE(xdo(*x11, {"key", "ctrl+F8"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return presses == 2; }, 15s));
}

TEST_F(HotkeyX11, ASecondRegistrationFailsWithItsReasonAndTheFirstGivesTheKeyBack)
{
    int first = 0, second = 0, third = 0;
    auto holder = ctrlF8(first);
    ASSERT_TRUE(holder->registered());
    auto refused = ctrlF8(second);
    EXPECT_FALSE(refused->registered()) << "another client holds the grab";
    EXPECT_EQ(refused->failure(), QStringLiteral("another program holds it (BadAccess)"));
    EXPECT_TRUE(holder->failure().isEmpty());

    ASSERT_TRUE(xdo(*x11, {"key", "ctrl+F8"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return first == 1; }, 15s));
    EXPECT_EQ(second, 0);

    holder.reset();
    auto successor = ctrlF8(third);
    EXPECT_TRUE(successor->registered()) << "the destroyed hotkey ungrabbed the key";
    ASSERT_TRUE(xdo(*x11, {"key", "ctrl+F8"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return third == 1; }, 15s));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(HotkeyWithoutDisplay, FailsWithItsReason)
{
    int presses = 0;
    X11Hotkey hotkey(
        QKeyCombination(Qt::ControlModifier, Qt::Key_F8), [&] { ++presses; }, QByteArrayLiteral(":1999"));
    EXPECT_FALSE(hotkey.registered());
    EXPECT_EQ(hotkey.failure(), QStringLiteral("cannot connect to the X display"));
    EXPECT_EQ(presses, 0);
}
