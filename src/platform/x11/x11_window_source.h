#pragma once

#include "platform/window_source.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The windows of an X11 display, read over a connection of its own (not Qt's), so it
// works on any thread and whatever platform Qt itself runs on. One thread at a time:
// the connection and what was learnt over it (atoms, the Composite version) are kept
// from call to call, so a source kept alive serves pass after pass without setting
// anything up again. A connection that breaks (the server went away or restarted,
// or an I/O error) is dropped and a new one made on the next call; a display that
// cannot be opened is tried again on every call.
//
// - available(): whether the display can be opened (no DISPLAY, a pure Wayland
//   session or a refused connection answer false).
// - windows(): the viewable client windows the window manager lists in
//   _NET_CLIENT_LIST; without an EWMH window manager, the viewable children of the
//   root (or, under a frame, the client window inside it), and the listed minimised
//   ones (_NET_WM_STATE_HIDDEN or an iconic WM_STATE) with shown false. Desktop
//   windows are left out. Layer 0 for normal windows and dialogs; docks, panels, menus, notifications,
//   override-redirect popups and windows kept above or below others get other layers.
//   Frame: the client area in root coordinates (points are pixels, scale 1).
//   Application name: WM_CLASS (its class part). Title: _NET_WM_NAME, else WM_NAME.
//   Application id: the desktop application id (_GTK_APPLICATION_ID or
//   _KDE_NET_WM_DESKTOP_FILE), empty when there is none.
//   What a window tells is asked once, when it is first listed, and kept: the source
//   selects the events of each listed window (its properties and its structure) and of
//   the windows between it and the root (a window manager's frames: moves, sizes,
//   mapping, reparenting), and asks again about a window those events concern. The
//   root's list of clients is read every time, and its answer comes after every event
//   sent before it, so a list holds every change made before it was asked for; while
//   nothing changes, a list costs the same however many windows there are.
// - capture(): the window's own pixels, through Composite's named window pixmap when
//   the window is redirected (so overlapping windows do not matter) and from the
//   window itself otherwise; only `region` is fetched from the server. A capture
//   that succeeded is asked for again, as it was taken, together with the next
//   window list; the next capture of that window uses those answers when the window
//   still lies where it lay, with the same windows above it (one round trip for a
//   whole pass while nothing moves), and is taken afresh otherwise.
// - obscured(): after a capture from the window itself, whether a viewable root child
//   stacked above the game's own overlapped the captured region when it was taken
//   (those pixels were on screen, so they are that window's). Never after a
//   compositor's copy; always when the last capture was not of this window.
class X11WindowSource final : public WindowSource {
public:
    // `display` as in $DISPLAY; by default the process's DISPLAY.
    X11WindowSource();
    explicit X11WindowSource(QByteArray display);
    ~X11WindowSource() override;
    X11WindowSource(const X11WindowSource &) = delete;
    X11WindowSource &operator=(const X11WindowSource &) = delete;

    bool available() override;
    std::optional<std::vector<WindowInfo>> windows() override;
    std::optional<QImage> capture(const WindowInfo &window, int pixelWidth, int pixelHeight,
                                  const QRect &region) override;
    bool obscured(const WindowInfo &window, int pixelWidth, int pixelHeight, const QRect &region) override;

    // How the last successful capture went: the image bytes the server sent, whether
    // they came from the compositor's off-screen copy of the window, and whether the
    // capture was the one asked for ahead, with the window list (see capture()).
    struct CaptureStats {
        qint64 bytes = 0;
        bool composite = false;
        bool askedAhead = false;
    };
    CaptureStats lastCapture() const { return lastCapture_; }

    // How many connections this source has made to the display so far.
    int connections() const { return connections_; }

    // The last window list: the client windows it went through, and how many of them it
    // asked the server about (new ones, and those an event said had changed).
    struct ListStats {
        int clients = 0;
        int asked = 0;
    };
    ListStats lastList() const { return lastList_; }

private:
    struct Display;
    // What the last successful capture saw around the window, for obscured().
    struct Scene {
        std::uint64_t window = 0;
        QSize size; // the window's size then
        QPoint origin; // its top-left corner in root coordinates
        bool composite = false; // taken from the compositor's copy
        bool stackingKnown = false; // whether the windows above it could be told
        std::vector<QRect> above; // viewable windows stacked above it, in root coordinates
    };
    QByteArray name_;
    std::unique_ptr<Display> display_; // opened on first use, replaced when it breaks
    int connections_ = 0;
    CaptureStats lastCapture_;
    ListStats lastList_;
    std::optional<Scene> lastScene_;

    // The open connection, made anew when there is none or it has broken; nothing
    // when the display cannot be opened.
    Display *open();
};

} // namespace platform
