#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The normal window layer: ordinary application windows. Other layers hold docks,
// desktops, notifications, menus and windows kept above or below the others.
inline constexpr int normalLayer = 0;

// What the window system tells about one window on screen.
struct WindowInfo {
    int layer = normalLayer;
    QRectF frame; // in points, the window's content in global coordinates
    bool hasOwner = false; // whether the owning application is known
    QString applicationName; // the owning application's name (empty without an owner)
    QString title; // empty when the window has none
    QString applicationId; // the application's id, e.g. "com.nexon.maplestory"; may be empty
    std::uint64_t id = 0; // the window system's handle for the window
    double pixelScale = 1.0; // pixels per point
    bool shown = true; // false: listed by the window manager but minimised (not on screen)
};

// The window system as seen by the level reader: whether its windows can be read at
// all, which windows are on screen, and one window's pixels.
class WindowSource {
public:
    virtual ~WindowSource() = default;

    // Whether other windows can be read through this source at all (for X11: whether its
    // display can be opened).
    virtual bool available() = 0;

    // The windows currently on screen, desktop windows left out, and the minimised
    // ones (shown false) where the window system still knows them; nothing when the
    // window system cannot be asked.
    virtual std::optional<std::vector<WindowInfo>> windows() = 0;

    // The pixels of `region` of `window`'s own content rendered at `pixelWidth` ×
    // `pixelHeight` pixels (region in those pixels, origin top-left), without the
    // pointer or a shadow; nothing when the capture fails. The image is `region`'s
    // size and does not share memory with the window system.
    virtual std::optional<QImage> capture(const WindowInfo &window, int pixelWidth, int pixelHeight,
                                          const QRect &region)
        = 0;

    // Whether the last successful capture of `window` may hold another window's pixels
    // over its `region` (as capture() takes it): true where pixels come from the screen
    // and a window stacked above the game overlaps that region.
    virtual bool obscured(const WindowInfo &window, int pixelWidth, int pixelHeight, const QRect &region)
    {
        (void)window, (void)pixelWidth, (void)pixelHeight, (void)region;
        return false;
    }
};

} // namespace platform
