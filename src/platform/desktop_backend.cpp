#include "platform/desktop_backend.h"

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_window_source.h"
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

// Qt's portable window handling and nothing more: no hints, no shape, no hotkey.
class NullBackend final : public DesktopBackend {
public:
    void setPanelHints(QWindow *, bool) override { }
    bool needsShapeMask(QWindow *) const override { return false; }
    std::unique_ptr<Hotkey> grabHotkey(QKeyCombination, std::function<void()>) override
    {
        return refusedHotkey(QStringLiteral("global keys need an X11 session, and the display is drawn through \"%1\"")
                                 .arg(QGuiApplication::platformName()));
    }
};

} // namespace

std::unique_ptr<Hotkey> refusedHotkey(QString reason)
{
    return std::make_unique<RefusedHotkey>(std::move(reason));
}

// The game's window is read over X11 even when Qt draws elsewhere (offscreen, or
// Wayland with XWayland beside it), so every backend captures the same way.
bool DesktopBackend::canCaptureWindows() const
{
    return xcb::displayReachable();
}

std::unique_ptr<WindowSource> DesktopBackend::windowSource() const
{
    return std::make_unique<X11WindowSource>();
}

bool DesktopBackend::watchTrayArrival(QObject *, std::function<void()>)
{
    return false;
}

std::unique_ptr<DesktopBackend> DesktopBackend::create()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (std::unique_ptr<DesktopBackend> x11 = X11Backend::create())
            return x11;
    }
    return null();
}

std::unique_ptr<DesktopBackend> DesktopBackend::null()
{
    return std::make_unique<NullBackend>();
}

} // namespace platform
