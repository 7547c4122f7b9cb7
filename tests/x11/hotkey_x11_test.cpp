#include "platform/x11/hotkey.h"
#include "xvfb_session.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using platform::Hotkey;
using platform::X11Hotkey;

using namespace std::chrono_literals;

namespace {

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

    for (const XvfbSession::LockState &lock : XvfbSession::lockStates()) {
        if (lock.key) {
            ASSERT_TRUE(x11->xdotool({"key", lock.key}));
            ASSERT_TRUE(x11->modifierState() & lock.bit) << lock.what << ": the lock is really on";
        }
        const int before = presses;
        ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"})) << lock.what;
        EXPECT_TRUE(XvfbSession::waitUntil([&] { return presses == before + 1; }, 15s)) << lock.what;
        if (lock.key) {
            ASSERT_TRUE(x11->xdotool({"key", lock.key}));
        }
    }
    // Both locks at once.
    ASSERT_TRUE(x11->xdotool({"key", "Num_Lock", "Caps_Lock"}));
    ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return presses == 4; }, 15s)) << "NumLock and CapsLock on";
    ASSERT_TRUE(x11->xdotool({"key", "Num_Lock", "Caps_Lock"}));

    // Other combinations are not the hotkey.
    ASSERT_TRUE(x11->xdotool({"key", "F8", "shift+ctrl+F8", "ctrl+F7", "alt+F8"}));
    pause(500ms);
    EXPECT_EQ(presses, 4);
}

TEST_F(HotkeyX11, HoldingTheKeysIsOnePress)
{
    int presses = 0;
    const auto hotkey = ctrlF8(presses);
    ASSERT_TRUE(hotkey->registered());
    // The server repeats a held key after its delay (660 ms by default); hold it well past that.
    ASSERT_TRUE(x11->xdotool({"keydown", "ctrl+F8", "sleep", "1.5", "keyup", "ctrl+F8"}));
    pause(300ms);
    EXPECT_EQ(presses, 1);
    // And a press after letting go is the next one.
    ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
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

    ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return first == 1; }, 15s));
    EXPECT_EQ(second, 0);

    holder.reset();
    auto successor = ctrlF8(third);
    EXPECT_TRUE(successor->registered()) << "the destroyed hotkey ungrabbed the key";
    ASSERT_TRUE(x11->xdotool({"key", "ctrl+F8"}));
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
