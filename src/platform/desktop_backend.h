#pragma once

#include "platform/window_source.h"

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWindow;

namespace platform {

// A global key combination held for the whole desktop. Destroying it gives the
// combination back.
class Hotkey {
public:
    virtual ~Hotkey() = default;
    // Whether the combination is held in every lock state.
    virtual bool registered() const = 0;
    // Why it is not (one short English phrase), or empty while it is.
    virtual QString failure() const = 0;
};

// A hotkey that holds nothing, for `reason`.
std::unique_ptr<Hotkey> refusedHotkey(QString reason);

// What the program needs from the desktop beyond Qt's portable API: reading other
// programs' windows (the game's), the panels' window hints and shape, the global hotkey,
// the notice of a system tray. One backend is chosen at start-up, in create(), and handed
// to whoever needs it; callers never ask which desktop they are on. What does not go
// through a backend, because it is the same on every Linux desktop: the settings file,
// the key store (the Secret Service), the single instance (D-Bus and a local socket) and
// the autostart entry (XDG autostart).
class DesktopBackend {
public:
    // The one place the desktop is chosen. MAPLE_HUNT_DESKTOP may name one ("x11" or
    // "null"), for tests and for trying the program without its X11 side; otherwise the X11
    // backend where Qt draws through xcb (an X11 session, or XWayland), the null one where it
    // draws elsewhere (offscreen; Wayland without XWayland). Needs the QGuiApplication.
    static std::unique_ptr<DesktopBackend> create();
    // The backend that does nothing beyond Qt's own window handling: it reads no other
    // window, grabs no key and hears of no tray.
    static std::unique_ptr<DesktopBackend> null();

    virtual ~DesktopBackend() = default;

    // Whether other programs' windows can be read now.
    virtual bool canCaptureWindows() const = 0;
    // Other programs' windows, listed and captured for the level reader; may be used on
    // any thread. Its available() is false where canCaptureWindows() is.
    virtual std::unique_ptr<WindowSource> windowSource() const = 0;

    // Marks a panel's window as what it is to the window system: a dock on every
    // desktop, above other windows, in no taskbar or pager; its input region empty while
    // transparentForInput, the whole window otherwise. Called again after every change
    // of the window's flags.
    virtual void setPanelHints(QWindow *window, bool transparentForInput) = 0;
    // Whether the fully transparent parts of a panel must be cut out of its window
    // because nothing blends them with what lies beneath (X11 without a compositor).
    virtual bool needsShapeMask(QWindow *window) const = 0;

    // Grabs a key with its modifiers (Shift, Control, Alt, Meta) for the whole desktop;
    // each press queues `pressed` onto the calling thread. Never null: a grab that fails
    // (no grab on this desktop, a key X cannot name, another program holding the keys)
    // gives a hotkey that never fires and says why in failure().
    virtual std::unique_ptr<Hotkey> grabHotkey(QKeyCombination key, std::function<void()> pressed) = 0;
    // Calls `arrived` on the main thread each time a system tray announces itself, for as
    // long as `context` lives. False where the desktop gives no such notice; whoever
    // waits for a tray must then look for one now and then.
    virtual bool watchTrayArrival(QObject *context, std::function<void()> arrived);
};

// Chooses the platform Qt draws on, before the application object exists, unless the
// user did (QT_QPA_PLATFORM, or -platform on the command line): xcb where there is an X
// display (XWayland counts), since the game is read through X11 and the panels float
// over it only there; Wayland where there is only that (the card then says that reading
// the game needs X11). False when there is no display at all.
bool chooseQtPlatform(bool givenOnCommandLine);

// Qt ends the process with an abort when the X server it is to draw on cannot be
// reached. Where Qt is to draw on X11 (`platform`, or QT_QPA_PLATFORM, names xcb), a
// connection to `display` (else $DISPLAY) is tried first: why it failed, or nothing.
std::optional<QString> unreachableXServer(const std::optional<QString> &platform, const QString &display);

} // namespace platform
