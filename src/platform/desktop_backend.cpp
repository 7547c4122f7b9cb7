#include "desktop_backend.h"

#include "x11/x11_backend.h"
#include "xcb_helpers.h"

#include <QGuiApplication>

namespace {

// Qt's portable window handling and nothing more: no hints, no shape, no hotkey.
class NullBackend final : public DesktopBackend {
public:
    // The game's window is read over X11 even when Qt draws elsewhere (offscreen, or
    // Wayland with XWayland beside it).
    bool canCaptureWindows() const override { return xcb::displayReachable(); }
    void setPanelHints(QWindow *, bool) override {}
    bool needsShapeMask(QWindow *) const override { return false; }
    std::unique_ptr<Hotkey> grabHotkey(std::uint32_t, std::uint16_t, std::function<void()>) override { return nullptr; }
};

} // namespace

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
