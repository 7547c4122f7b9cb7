#pragma once

#include "platform/window_source.h"

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <memory>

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

// What the program needs from the desktop beyond Qt's portable API: the panels' window
// hints and shape, the global hotkey and the capture of other programs' windows. One
// backend is chosen at start-up, from the platform Qt draws on, and handed to whoever
// needs it; callers never ask which desktop they are on.
class DesktopBackend {
public:
    // The X11 backend when Qt draws through xcb, the null one otherwise (offscreen,
    // Wayland). Needs the QGuiApplication.
    static std::unique_ptr<DesktopBackend> create();
    // The backend that does nothing beyond Qt's own window handling.
    static std::unique_ptr<DesktopBackend> null();

    virtual ~DesktopBackend() = default;

    // Whether other programs' windows can be read. The capture goes over X11 whatever
    // Qt draws on, so an X display (XWayland counts) is what it takes.
    virtual bool canCaptureWindows() const;
    // Other programs' windows, listed and captured for the level reader: over a
    // connection of its own to $DISPLAY (not Qt's), whatever Qt draws on, so it may be
    // used on any thread. Its permitted() is false where canCaptureWindows() is.
    virtual std::unique_ptr<WindowSource> windowSource() const;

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

} // namespace platform
