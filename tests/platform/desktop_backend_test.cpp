// The choice of the desktop backend, made in one place, and what the null backend does:
// nothing beyond Qt's own window handling. (The X11 backend is tested on a real server in
// x11_tests.)

#include "platform/desktop_backend.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>

using platform::DesktopBackend;

namespace {

// Sets an environment variable for one scope.
class Environment {
public:
    Environment(const char *name, const char *value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , saved_(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~Environment()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray saved_;
};

} // namespace

// Drawn offscreen, every choice ends with the null backend; a choice that cannot be had,
// or a name that is none, is said once.
TEST(DesktopBackend, TheChoiceFollowsTheEnvironmentAndThePlatform)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const struct {
        const char *wanted;
        qsizetype lines;
    } cases[] = {{nullptr, 0}, {"null", 0}, {"x11", 1}, {"wayland", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wanted ? c.wanted : "(unset)");
        const Environment wanted("MAPLE_HUNT_DESKTOP", c.wanted);
        testing::internal::CaptureStderr();
        const std::unique_ptr<DesktopBackend> backend = DesktopBackend::create();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.lines) << said;
        ASSERT_TRUE(backend);
        EXPECT_FALSE(backend->canCaptureWindows());
        EXPECT_FALSE(backend->windowSource()->available());
    }
}

// The null backend reads no window even where an X display is named: it lists none and
// captures nothing.
TEST(DesktopBackend, TheNullBackendReadsNothing)
{
    const Environment display("DISPLAY", ":0");
    const std::unique_ptr<DesktopBackend> backend = DesktopBackend::null();
    EXPECT_FALSE(backend->canCaptureWindows());
    const std::unique_ptr<platform::WindowSource> source = backend->windowSource();
    EXPECT_FALSE(source->available());
    EXPECT_FALSE(source->windows().has_value());
    EXPECT_FALSE(source->capture(platform::WindowInfo{}, 1280, 720, QRect(0, 504, 288, 216)).has_value());
    const std::unique_ptr<platform::Hotkey> hotkey
        = backend->grabHotkey(QKeyCombination(Qt::ControlModifier, Qt::Key_F8), [] {});
    EXPECT_FALSE(hotkey->registered());
    EXPECT_FALSE(backend->watchTrayArrival(nullptr, [] {}));
}
