#include "platform/desktop_backend.h"

#include "platform/app_settings.h"
#include "platform/system_log.h"
#include "platform/x11/x11_backend.h"
#include "platform/xcb/xcb_helpers.h"

#include <QGuiApplication>

namespace platform {

namespace {

// A hotkey that was never held, and why.
class RefusedHotkey final : public Hotkey {
public:
    explicit RefusedHotkey(QString reason)
        : reason_(std::move(reason))
    {
    }
    bool registered() const override { return false; }
    QString failure() const override { return reason_; }

private:
    QString reason_;
};

// No window can be read: every scan says so.
class NoWindows final : public WindowSource {
public:
    bool available() override { return false; }
    std::optional<std::vector<WindowInfo>> windows() override { return std::nullopt; }
    std::optional<QImage> capture(const WindowInfo &, int, int, const QRect &) override { return std::nullopt; }
};

// Qt's portable window handling and nothing more: no capture, no hints, no shape, no
// hotkey; `why` says why there is no more, as the hotkey's failure.
class NullBackend final : public DesktopBackend {
public:
    explicit NullBackend(QString why)
        : why_(std::move(why))
    {
    }
    bool canCaptureWindows() const override { return false; }
    std::unique_ptr<WindowSource> windowSource() const override { return std::make_unique<NoWindows>(); }
    void setPanelHints(QWindow *, bool) override { }
    bool needsShapeMask(QWindow *) const override { return false; }
    std::unique_ptr<Hotkey> grabHotkey(QKeyCombination, std::function<void()>) override { return refusedHotkey(why_); }

private:
    QString why_;
};

} // namespace

std::unique_ptr<Hotkey> refusedHotkey(QString reason)
{
    return std::make_unique<RefusedHotkey>(std::move(reason));
}

bool DesktopBackend::watchTrayArrival(QObject *, std::function<void()>)
{
    return false;
}

std::unique_ptr<DesktopBackend> DesktopBackend::create()
{
    const QString wanted = qEnvironmentVariable("MAPLE_HUNT_DESKTOP");
    const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    if (wanted == QLatin1String("null"))
        return std::make_unique<NullBackend>(QStringLiteral("MAPLE_HUNT_DESKTOP=null turns the X11 side off"));
    if (!wanted.isEmpty() && wanted != QLatin1String("x11"))
        systemLog(QStringLiteral("MAPLE_HUNT_DESKTOP %1 names no desktop (x11 or null); choosing by the platform")
                      .arg(AppSettings::quoted(wanted)));
    if (xcb) {
        if (std::unique_ptr<DesktopBackend> x11 = X11Backend::create())
            return x11;
    }
    if (wanted == QLatin1String("x11"))
        systemLog(QStringLiteral("MAPLE_HUNT_DESKTOP names x11, but the display is drawn through \"%1\", not xcb")
                      .arg(QGuiApplication::platformName()));
    return null();
}

std::unique_ptr<DesktopBackend> DesktopBackend::null()
{
    return std::make_unique<NullBackend>(
        QStringLiteral("global keys need an X11 session, and the display is drawn through \"%1\"")
            .arg(QGuiApplication::platformName()));
}

bool chooseQtPlatform(bool givenOnCommandLine)
{
    if (givenOnCommandLine || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        return true;
    }
    return false;
}

std::optional<QString> unreachableXServer(const std::optional<QString> &platform, const QString &display)
{
    const QString drawnOn = platform ? *platform : qEnvironmentVariable("QT_QPA_PLATFORM");
    if (drawnOn != QLatin1String("xcb"))
        return std::nullopt;
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display.toLocal8Bit();
    if (xcb::displayReachable(name.isEmpty() ? nullptr : name.constData()))
        return std::nullopt;
    return QStringLiteral("cannot connect to the X server of display %1 (DISPLAY); is it running?")
        .arg(AppSettings::quoted(QString::fromLocal8Bit(name)));
}

} // namespace platform
