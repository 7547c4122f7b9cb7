#pragma once

// The capture of one window's region over an X11 connection, for X11WindowSource: taken
// afresh from nothing known, or from what was asked ahead with the window list on the
// plan of the last capture (see x11_window_source.h). Inside the X11 backend only.

#include "platform/xcb/xcb_helpers.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <utility>
#include <vector>

namespace platform::x11 {

// Where a window lies, asked for: its size, attributes and parent, its corner on the
// root, and the root's children bottom to top.
struct LocationCookies {
    xcb_get_geometry_cookie_t geometry;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_query_tree_cookie_t tree;
    xcb_translate_coordinates_cookie_t origin;
    xcb_query_tree_cookie_t stack;
};

using BoxCookies = std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>>;

// The compositor's copy of a top-level window: its pixmap named, with the window's
// box and visual asked for alongside (no pixmap: not asked for).
struct CompositeCopy {
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_void_cookie_t named{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_get_window_attributes_cookie_t attributes{};
};

// How a capture of one window was taken, the guess for the next one of it: the region
// fetched, the top-level window holding it and the root children stacked above that,
// and whether the pixels came from the compositor's copy, and from where in it.
struct CapturePlan {
    xcb_window_t target = XCB_NONE;
    QRect wanted;
    xcb_window_t topLevel = XCB_NONE;
    std::vector<xcb_window_t> above;
    bool composite = false;
    QPoint corner; // of `wanted` in the compositor's copy
};

// A capture asked for by a plan before the plan is known to hold: the window's
// whereabouts with the pixels and the boxes above it that the plan expects. Asked
// together with the window list, a pass in which nothing moved takes one round trip.
// Every answer is read (they come in that same round trip) before the plan is judged.
struct CaptureAhead {
    CapturePlan plan;
    LocationCookies location;
    CompositeCopy copy; // no pixmap: not asked for
    xcb_get_image_cookie_t image{};
    BoxCookies boxes;
};

// What a capture took: the pixels and their visual, what lay around the window then, and
// the plan the next capture of the window guesses from.
struct Taken {
    xcb::Reply<xcb_get_image_reply_t> image;
    xcb_visualid_t visual = XCB_NONE;
    QSize size; // the window's size then
    QPoint origin; // its top-left corner in root coordinates
    bool composite = false;
    bool stackingKnown = false;
    std::vector<QRect> above;
    std::optional<CapturePlan> plan;
};

// The part of a window of `bounds` (its size now) that a capture fetches: `region` of
// the window as it was listed at pixelWidth × pixelHeight, meant from its bottom-left
// corner, so that a window that changed size since stays anchored there. Empty when
// nothing of it is left.
QRect wantedRegion(const QRect &bounds, const QRect &region, int pixelWidth, int pixelHeight);

// Asks for the capture `plan` expects, as it was taken: from the compositor's copy, or
// from the window itself with the boxes of the windows above it and, where the server
// has Composite (`compositeKnown`), the copy named to notice a compositor that has come.
CaptureAhead askAhead(xcb_connection_t *c, xcb_window_t root, const CapturePlan &plan, bool compositeKnown);

// Reads the answers of a capture asked ahead and drops them, the compositor's pixmap
// with them. They came with the answers already read, so this waits for nothing.
void dropAhead(xcb_connection_t *c, const CaptureAhead &ahead);

// The capture asked ahead, when its plan held: the window lies where it lay, its region
// is the same, the same windows are stacked above it and the pixels come from where
// they came. Nothing otherwise: then the capture is taken afresh.
std::optional<Taken> takeAhead(xcb_connection_t *c, xcb_window_t root, const CaptureAhead &ahead, const QRect &region,
                               int pixelWidth, int pixelHeight);

// A capture from nothing known: where the window lies first, then its pixels, the
// windows above it and whether a compositor keeps its copy (redirection happens to the
// top-level window, whose pixmap holds the client's pixels at the client's offset;
// naming it fails when no compositor runs). Two round trips, three under a compositor.
// Under a compositor seen before, the screen's pixels are asked for only when its copy
// fails.
std::optional<Taken> takeAfresh(xcb_connection_t *c, xcb_window_t root, xcb_window_t target, const QRect &region,
                                int pixelWidth, int pixelHeight, bool compositeKnown, bool compositorSeen);

// The image the server sent as a QImage of width × height, which takes the reply over
// (converted in place where it can be) and frees it with its last copy; a null image
// when its pixel format is not one this code reads.
QImage imageOf(const xcb_setup_t *setup, xcb::Reply<xcb_get_image_reply_t> image, xcb_visualid_t visual, int width,
               int height);

} // namespace platform::x11
