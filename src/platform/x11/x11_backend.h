#pragma once

#include "platform/desktop_backend.h"

#include <memory>

struct xcb_connection_t;

namespace platform {

// The desktop backend of an X11 session (XWayland counts), over the connection Qt draws
// through: the game's windows read over a connection of their own, EWMH hints and SHAPE
// regions on the panels, a key grab on the root window for the hotkey, the notice of a
// system tray that starts after the program.
class X11Backend final : public DesktopBackend {
public:
    // Nothing when Qt has no xcb connection.
    static std::unique_ptr<X11Backend> create();
    ~X11Backend() override;

    // The game's windows are read over a connection of their own to $DISPLAY.
    bool canCaptureWindows() const override;
    std::unique_ptr<WindowSource> windowSource() const override;
    void setPanelHints(QWindow *window, bool transparentForInput) override;
    bool needsShapeMask(QWindow *window) const override;
    std::unique_ptr<Hotkey> grabHotkey(QKeyCombination key, std::function<void()> pressed) override;
    bool watchTrayArrival(QObject *context, std::function<void()> arrived) override;

private:
    struct PanelAtoms;
    class TrayArrivals;
    X11Backend(xcb_connection_t *connection, std::unique_ptr<PanelAtoms> atoms);

    bool hasShape() const;

    xcb_connection_t *connection_; // Qt's, not ours to close
    std::unique_ptr<PanelAtoms> atoms_;
    std::unique_ptr<TrayArrivals> trayArrivals_; // made when first asked for
};

} // namespace platform
