#include "x11_window_source.h"

#include "xcb_helpers.h"
#include "zpixmap.h"

#include <xcb/composite.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace HUD {

namespace {

// Layers besides the normal one, ordered as a window stack is: below the normal
// windows, kept above them, docks and panels, notifications, menus and pop-ups.
constexpr int belowLayer = -1;
constexpr int floatingLayer = 3;
constexpr int dockLayer = 20;
constexpr int notificationLayer = 23;
constexpr int popUpLayer = 101;

// The atoms the window list reads, interned once per connection.
#define WINDOW_LIST_ATOMS(X)                                                                                           \
    X(NetSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK")                                                                \
    X(NetClientList, "_NET_CLIENT_LIST")                                                                               \
    X(NetWmName, "_NET_WM_NAME")                                                                                       \
    X(NetWmWindowType, "_NET_WM_WINDOW_TYPE")                                                                          \
    X(NetWmState, "_NET_WM_STATE")                                                                                     \
    X(NetWmStateAbove, "_NET_WM_STATE_ABOVE")                                                                          \
    X(NetWmStateBelow, "_NET_WM_STATE_BELOW")                                                                          \
    X(NetWmStateHidden, "_NET_WM_STATE_HIDDEN")                                                                        \
    X(NetWmPid, "_NET_WM_PID")                                                                                         \
    X(WmState, "WM_STATE")                                                                                             \
    X(Utf8String, "UTF8_STRING")                                                                                       \
    X(GtkApplicationId, "_GTK_APPLICATION_ID")                                                                         \
    X(KdeDesktopFile, "_KDE_NET_WM_DESKTOP_FILE")                                                                      \
    X(TypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL")                                                                        \
    X(TypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG")                                                                        \
    X(TypeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP")                                                                      \
    X(TypeDock, "_NET_WM_WINDOW_TYPE_DOCK")                                                                            \
    X(TypeToolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR")                                                                      \
    X(TypeMenu, "_NET_WM_WINDOW_TYPE_MENU")                                                                            \
    X(TypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY")                                                                      \
    X(TypeSplash, "_NET_WM_WINDOW_TYPE_SPLASH")                                                                        \
    X(TypeDropdownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")                                                           \
    X(TypePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU")                                                                 \
    X(TypeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP")                                                                      \
    X(TypeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION")                                                            \
    X(TypeCombo, "_NET_WM_WINDOW_TYPE_COMBO")                                                                          \
    X(TypeDnd, "_NET_WM_WINDOW_TYPE_DND")
MAPLE_XCB_ATOM_TABLE(Atom, WINDOW_LIST_ATOMS)
#undef WINDOW_LIST_ATOMS
using enum Atom;
using WindowAtoms = xcb::Atoms<Atom, AtomNames>;

// The longest property value read, in 32-bit units (titles, ids, window lists).
constexpr std::uint32_t propertyLength = 4096;
// How deep below a root child a client window is looked for (frames nest a few levels).
constexpr int frameDepth = 4;
// WM_STATE's state of a minimised window (ICCCM).
constexpr std::uint32_t iconicState = 3;

using PropertyReply = xcb::Reply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY)
{
    return xcb_get_property(c, 0, window, property, type, 0, propertyLength);
}

PropertyReply property(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    PropertyReply reply = xcb::wait(c, xcb_get_property_reply, cookie);
    if (reply && reply->type == XCB_ATOM_NONE)
        reply.reset(); // the window has no such property
    return reply;
}

// The 32-bit items of a property (window ids, atoms, cardinals).
std::vector<std::uint32_t> items(const xcb_get_property_reply_t *reply)
{
    std::vector<std::uint32_t> values;
    if (!reply || reply->format != 32)
        return values;
    const int bytes = xcb_get_property_value_length(reply);
    if (bytes < 4)
        return values;
    values.resize(std::size_t(bytes) / 4);
    std::memcpy(values.data(), xcb_get_property_value(reply), values.size() * 4);
    return values;
}

QByteArray bytes(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// A text property: UTF-8 when typed UTF8_STRING, otherwise Latin-1 (ICCCM STRING).
QString text(const xcb_get_property_reply_t *reply, xcb_atom_t utf8)
{
    QByteArray value = bytes(reply);
    while (value.endsWith('\0'))
        value.chop(1);
    return reply && reply->type == utf8 ? QString::fromUtf8(value) : QString::fromLatin1(value);
}

// The class part of WM_CLASS ("instance\0class\0").
QString windowClass(const xcb_get_property_reply_t *reply)
{
    const QByteArray value = bytes(reply);
    const qsizetype split = value.indexOf('\0');
    if (split < 0)
        return {};
    QByteArray part = value.mid(split + 1);
    const qsizetype end = part.indexOf('\0');
    if (end >= 0)
        part.truncate(end);
    return QString::fromLatin1(part);
}

const xcb_visualtype_t *visualType(const xcb_setup_t *setup, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id)
                    return visuals.data;
            }
        }
    }
    return nullptr;
}

const xcb_format_t *pixmapFormat(const xcb_setup_t *setup, std::uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data;
    }
    return nullptr;
}

// The pixel format of an image the server sent, or nothing when it is not one
// fromZPixmap reads.
std::optional<PixelFormat> pixelFormat(const xcb_setup_t *setup, const xcb_get_image_reply_t *reply,
                                       const xcb_visualtype_t *visual)
{
    const xcb_format_t *format = pixmapFormat(setup, reply->depth);
    if (!format)
        return std::nullopt;
    PixelFormat pixels;
    pixels.bitsPerPixel = format->bits_per_pixel;
    pixels.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (visual) {
        pixels.red = visual->red_mask;
        pixels.green = visual->green_mask;
        pixels.blue = visual->blue_mask;
    } else if (reply->depth < 24) {
        return std::nullopt; // no visual to tell the channels of a 16-bit pixel apart
    }
    return pixels;
}

// What an EWMH window manager listed: its check window and the client windows.
struct Listing {
    xcb_window_t checkWindow = XCB_NONE;
    std::vector<xcb_window_t> clients;
};

} // namespace

namespace {

// The root child holding `window` (its frame under a window manager; the window itself
// when unmanaged), given the window's parent and the root's children. Nothing when the
// chain of parents cannot be followed. Frames nest one level under most window
// managers, so the answer is usually known without asking the server again.
std::optional<xcb_window_t> topLevelOf(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_window_t parent,
                                       const std::vector<xcb_window_t> &rootChildren)
{
    for (int depth = 0; depth < 16; ++depth) {
        if (parent == root || parent == XCB_NONE)
            return window;
        if (std::find(rootChildren.begin(), rootChildren.end(), parent) != rootChildren.end())
            return parent;
        const auto tree = xcb::wait(c, xcb_query_tree_reply, xcb_query_tree(c, parent));
        if (!tree)
            return std::nullopt;
        window = parent;
        parent = tree->parent;
    }
    return std::nullopt;
}

// Where a window lies when a capture begins: its size, attributes and parent, its
// corner on the root, and the root's children bottom to top. Asked together: one round
// trip.
struct Whereabouts {
    xcb::Reply<xcb_get_geometry_reply_t> geometry;
    xcb::Reply<xcb_get_window_attributes_reply_t> attributes;
    xcb::Reply<xcb_query_tree_reply_t> tree;
    xcb::Reply<xcb_translate_coordinates_reply_t> origin;
    std::vector<xcb_window_t> rootChildren;
};

struct LocationCookies {
    xcb_get_geometry_cookie_t geometry;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_query_tree_cookie_t tree;
    xcb_translate_coordinates_cookie_t origin;
    xcb_query_tree_cookie_t stack;
};

LocationCookies askLocation(xcb_connection_t *c, xcb_window_t root, xcb_window_t target)
{
    return {xcb_get_geometry(c, target), xcb_get_window_attributes(c, target), xcb_query_tree(c, target),
            xcb_translate_coordinates(c, target, root, 0, 0), xcb_query_tree(c, root)};
}

// Nothing when any answer is missing or the window is not viewable.
std::optional<Whereabouts> readLocation(xcb_connection_t *c, const LocationCookies &asked)
{
    Whereabouts where;
    where.geometry = xcb::wait(c, xcb_get_geometry_reply, asked.geometry);
    where.attributes = xcb::wait(c, xcb_get_window_attributes_reply, asked.attributes);
    where.tree = xcb::wait(c, xcb_query_tree_reply, asked.tree);
    where.origin = xcb::wait(c, xcb_translate_coordinates_reply, asked.origin);
    const auto stack = xcb::wait(c, xcb_query_tree_reply, asked.stack);
    if (!where.geometry || !where.attributes || !where.tree || !where.origin || !stack
        || where.attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(stack.get());
    where.rootChildren.assign(children, children + xcb_query_tree_children_length(stack.get()));
    return where;
}

// The root children stacked above `topLevel` (they come bottom to top: every one after
// it lies above it); nothing when it is not among them.
std::optional<std::vector<xcb_window_t>> stackedAbove(const std::vector<xcb_window_t> &rootChildren,
                                                      std::optional<xcb_window_t> topLevel)
{
    const auto stacked = topLevel ? std::find(rootChildren.begin(), rootChildren.end(), *topLevel) : rootChildren.end();
    if (stacked == rootChildren.end())
        return std::nullopt;
    return std::vector<xcb_window_t>(stacked + 1, rootChildren.end());
}

// The part of a window of `bounds` (its size now) that a capture fetches: `region` of
// the window as it was listed at pixelWidth × pixelHeight, meant from its bottom-left
// corner, so that a window that changed size since stays anchored there. Empty when
// nothing of it is left.
QRect wantedRegion(const QRect &bounds, const QRect &region, int pixelWidth, int pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return {};
    return region.translated(0, bounds.height() - pixelHeight).intersected(bounds);
}

// Asks for the pixels of `area` of a window or pixmap, as the server lays them out.
xcb_get_image_cookie_t askImage(xcb_connection_t *c, xcb_drawable_t drawable, const QRect &area)
{
    return xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(area.x()), std::int16_t(area.y()),
                         std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u);
}

using BoxCookies = std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>>;

BoxCookies askBoxes(xcb_connection_t *c, const std::vector<xcb_window_t> &windows)
{
    BoxCookies cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t w : windows)
        cookies.emplace_back(xcb_get_window_attributes(c, w), xcb_get_geometry(c, w));
    return cookies;
}

// The outer boxes (borders included, in root coordinates) of the windows asked about
// that show pixels: viewable and not input-only.
std::vector<QRect> visibleBoxes(xcb_connection_t *c, const BoxCookies &cookies)
{
    std::vector<QRect> boxes;
    for (const auto &[attributesAsked, geometryAsked] : cookies) {
        const auto attributes = xcb::wait(c, xcb_get_window_attributes_reply, attributesAsked);
        const auto box = xcb::wait(c, xcb_get_geometry_reply, geometryAsked);
        if (!attributes || !box || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = 2 * box->border_width;
        boxes.emplace_back(box->x, box->y, box->width + border, box->height + border);
    }
    return boxes;
}

// The compositor's copy of a top-level window: its pixmap named, with the window's
// box and visual asked for alongside (no pixmap: not asked for).
struct CompositeCopy {
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_void_cookie_t named{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_get_window_attributes_cookie_t attributes{};
};

CompositeCopy askCompositeCopy(xcb_connection_t *c, xcb_window_t topLevel)
{
    CompositeCopy copy;
    copy.pixmap = xcb_generate_id(c);
    copy.geometry = xcb_get_geometry(c, topLevel);
    copy.attributes = xcb_get_window_attributes(c, topLevel);
    copy.named = xcb_composite_name_window_pixmap_checked(c, topLevel, copy.pixmap);
    return copy;
}

// The answers about a compositor's copy: the pixmap (owned, freed with this) when the
// compositor keeps one, and the top-level's box and visual.
struct CopyAnswers {
    std::unique_ptr<xcb::Pixmap> pixmap;
    xcb::Reply<xcb_get_geometry_reply_t> geometry;
    xcb::Reply<xcb_get_window_attributes_reply_t> attributes;

    bool usable() const { return pixmap && geometry && attributes; }
};

CopyAnswers readCompositeCopy(xcb_connection_t *c, const CompositeCopy &copy)
{
    CopyAnswers answers;
    answers.geometry = xcb::wait(c, xcb_get_geometry_reply, copy.geometry);
    answers.attributes = xcb::wait(c, xcb_get_window_attributes_reply, copy.attributes);
    if (xcb::succeeded(c, copy.named))
        answers.pixmap = std::make_unique<xcb::Pixmap>(c, copy.pixmap);
    return answers;
}

// Where `wanted` (in the client window's coordinates, the client's corner at
// `clientOrigin` on the root) starts in the compositor's copy of its top-level window:
// the pixmap's origin is the top-level's outer corner, border included.
QPoint copyCorner(const xcb_get_geometry_reply_t &topLevel, QPoint clientOrigin, const QRect &wanted)
{
    return QPoint(clientOrigin.x() - topLevel.x + wanted.x(), clientOrigin.y() - topLevel.y + wanted.y());
}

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

CaptureAhead askAhead(xcb_connection_t *c, xcb_window_t root, const CapturePlan &plan, bool compositeKnown)
{
    CaptureAhead ahead{plan, askLocation(c, root, plan.target), {}, {}, {}};
    // A direct capture still names the copy, so that a compositor that has come since is noticed.
    if (compositeKnown)
        ahead.copy = askCompositeCopy(c, plan.topLevel);
    if (plan.composite && ahead.copy.pixmap != XCB_NONE) {
        ahead.image = askImage(c, ahead.copy.pixmap, QRect(plan.corner, plan.wanted.size()));
    } else {
        ahead.image = askImage(c, plan.target, plan.wanted);
        ahead.boxes = askBoxes(c, plan.above);
    }
    return ahead;
}

// Reads the answers of a capture asked ahead and drops them, the compositor's pixmap
// with them. They came with the answers already read, so this waits for nothing.
void dropAhead(xcb_connection_t *c, const CaptureAhead &ahead)
{
    readLocation(c, ahead.location);
    xcb::wait(c, xcb_get_image_reply, ahead.image);
    visibleBoxes(c, ahead.boxes);
    if (ahead.copy.pixmap != XCB_NONE)
        readCompositeCopy(c, ahead.copy);
}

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

// The capture asked ahead, when its plan held: the window lies where it lay, its region
// is the same, the same windows are stacked above it and the pixels come from where
// they came. Nothing otherwise: then the capture is taken afresh.
std::optional<Taken> takeAhead(xcb_connection_t *c, xcb_window_t root, const CaptureAhead &ahead, const QRect &region,
                               int pixelWidth, int pixelHeight)
{
    std::optional<Whereabouts> where = readLocation(c, ahead.location);
    auto image = xcb::wait(c, xcb_get_image_reply, ahead.image);
    std::vector<QRect> boxes = visibleBoxes(c, ahead.boxes);
    const CopyAnswers copy = ahead.copy.pixmap != XCB_NONE ? readCompositeCopy(c, ahead.copy) : CopyAnswers{};
    if (!where || !image)
        return std::nullopt;

    const CapturePlan &plan = ahead.plan;
    const QRect bounds(0, 0, where->geometry->width, where->geometry->height);
    const QPoint origin(where->origin->dst_x, where->origin->dst_y);
    const std::optional<xcb_window_t> topLevel
        = topLevelOf(c, root, plan.target, where->tree->parent, where->rootChildren);
    const std::optional<std::vector<xcb_window_t>> above = stackedAbove(where->rootChildren, topLevel);
    if (wantedRegion(bounds, region, pixelWidth, pixelHeight) != plan.wanted || topLevel != plan.topLevel || !above)
        return std::nullopt;

    Taken taken;
    taken.size = bounds.size();
    taken.origin = origin;
    taken.stackingKnown = true;
    if (plan.composite) {
        if (!copy.usable() || copyCorner(*copy.geometry, origin, plan.wanted) != plan.corner)
            return std::nullopt;
        taken.visual = copy.attributes->visual;
        taken.composite = true;
    } else {
        // A compositor that keeps a copy now is read from there, afresh.
        if (copy.pixmap || *above != plan.above)
            return std::nullopt;
        taken.visual = where->attributes->visual;
        taken.above = std::move(boxes);
    }
    taken.image = std::move(image);
    taken.plan = plan;
    return taken;
}

// A capture from nothing known: where the window lies first, then its pixels, the
// windows above it and whether a compositor keeps its copy (redirection happens to the
// top-level window, whose pixmap holds the client's pixels at the client's offset;
// naming it fails when no compositor runs). Two round trips, three under a compositor.
// Under a compositor seen before, the screen's pixels are asked for only when its copy
// fails.
std::optional<Taken> takeAfresh(xcb_connection_t *c, xcb_window_t root, xcb_window_t target, const QRect &region,
                                int pixelWidth, int pixelHeight, bool compositeKnown, bool compositorSeen)
{
    const std::optional<Whereabouts> where = readLocation(c, askLocation(c, root, target));
    if (!where)
        return std::nullopt;
    const QRect bounds(0, 0, where->geometry->width, where->geometry->height);
    const QRect wanted = wantedRegion(bounds, region, pixelWidth, pixelHeight);
    if (wanted.isEmpty())
        return std::nullopt;
    const std::optional<xcb_window_t> topLevel = topLevelOf(c, root, target, where->tree->parent, where->rootChildren);
    const std::optional<std::vector<xcb_window_t>> above = stackedAbove(where->rootChildren, topLevel);

    const std::optional<xcb_get_image_cookie_t> directCookie
        = compositorSeen ? std::nullopt : std::optional(askImage(c, target, wanted));
    const BoxCookies aboveCookies = askBoxes(c, above.value_or(std::vector<xcb_window_t>{}));
    const CompositeCopy asked = compositeKnown && topLevel ? askCompositeCopy(c, *topLevel) : CompositeCopy{};

    Taken taken;
    if (directCookie)
        taken.image = xcb::wait(c, xcb_get_image_reply, *directCookie);
    taken.size = bounds.size();
    taken.origin = QPoint(where->origin->dst_x, where->origin->dst_y);
    taken.stackingKnown = above.has_value();
    taken.above = visibleBoxes(c, aboveCookies);
    taken.visual = where->attributes->visual;
    QPoint corner;
    if (asked.pixmap != XCB_NONE) {
        const CopyAnswers copy = readCompositeCopy(c, asked);
        if (copy.usable()) {
            corner = copyCorner(*copy.geometry, taken.origin, wanted);
            if (auto pixels
                = xcb::wait(c, xcb_get_image_reply, askImage(c, copy.pixmap->id(), QRect(corner, wanted.size())))) {
                taken.image = std::move(pixels);
                taken.visual = copy.attributes->visual;
                taken.composite = true;
            }
        }
    }
    if (!taken.image && directCookie)
        return std::nullopt;
    if (!taken.image) { // the compositor's copy failed: the screen's pixels after all
        taken.image = xcb::wait(c, xcb_get_image_reply, askImage(c, target, wanted));
        taken.visual = where->attributes->visual;
    }
    if (!taken.image)
        return std::nullopt;
    if (topLevel && (taken.composite || above))
        taken.plan = CapturePlan{target,          wanted, *topLevel, above.value_or(std::vector<xcb_window_t>{}),
                                 taken.composite, corner};
    return taken;
}

// The image the server sent as a QImage of width × height, which takes the reply over
// (converted in place where it can be) and frees it with its last copy; a null image
// when its pixel format is not one this code reads.
QImage imageOf(const xcb_setup_t *setup, xcb::Reply<xcb_get_image_reply_t> image, xcb_visualid_t visual, int width,
               int height)
{
    const xcb_visualtype_t *visualInfo
        = image->visual != XCB_NONE ? visualType(setup, image->visual) : visualType(setup, visual);
    const std::optional<PixelFormat> format = pixelFormat(setup, image.get(), visualInfo);
    if (!format)
        return QImage();
    const qint64 bytes = xcb_get_image_data_length(image.get());
    std::uint8_t *data = xcb_get_image_data(image.get());
    return adoptZPixmap(image.release(), data, bytes, width, height, *format);
}

} // namespace

struct X11WindowSource::Display {
    xcb::Connection connection;
    xcb_screen_t *screen = nullptr;
    WindowAtoms atoms;
    bool composite = false; // Composite 0.2 or later: windows' pixmaps can be named
    Listing listing; // what the last window list found, guessed to hold again
    bool compositorSeen = false; // the last capture came from a compositor's copy
    std::optional<CapturePlan> plan; // how the last capture was taken, guessed to hold again
    std::optional<CaptureAhead> ahead; // that capture asked for with the last window list, unread

    xcb_connection_t *c() const { return connection.get(); }
    xcb_atom_t operator[](Atom a) const { return atoms[a]; }
};

X11WindowSource::X11WindowSource()
    : X11WindowSource(qgetenv("DISPLAY"))
{
}

X11WindowSource::X11WindowSource(QByteArray display)
    : name_(std::move(display))
{
}

X11WindowSource::~X11WindowSource() = default;

X11WindowSource::Display *X11WindowSource::open()
{
    if (display_ && !xcb_connection_has_error(display_->c())) {
        // Nothing is asked for events; whatever arrives anyway (an error of a request
        // sent without a reply) must not pile up on a connection that lives for hours.
        while (xcb::Reply<xcb_generic_event_t> event{xcb_poll_for_event(display_->c())})
            ;
        if (!xcb_connection_has_error(display_->c()))
            return display_.get();
    }
    display_.reset(); // broken: the server went away or the connection failed
    if (name_.isEmpty())
        return nullptr;

    int screenNumber = 0;
    xcb::Connection connection(xcb_connect(name_.constData(), &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return nullptr;
    xcb_connection_t *c = connection.get();

    auto display = std::make_unique<Display>();
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return nullptr;
    display->screen = screens.data;

    xcb_prefetch_extension_data(c, &xcb_composite_id);
    display->atoms = WindowAtoms(c);
    if (!display->atoms.complete())
        return nullptr;

    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_composite_id);
    if (extension && extension->present) {
        const auto version
            = xcb::wait(c, xcb_composite_query_version_reply,
                        xcb_composite_query_version(c, XCB_COMPOSITE_MAJOR_VERSION, XCB_COMPOSITE_MINOR_VERSION));
        display->composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }

    if (xcb_connection_has_error(c))
        return nullptr;
    display->connection = std::move(connection);
    display_ = std::move(display);
    ++connections_;
    return display_.get();
}

bool X11WindowSource::permitted()
{
    return open() != nullptr;
}

namespace {

// The client windows under the root without an EWMH client list: each viewable root
// child, or the window carrying WM_STATE inside it when it is a window manager's
// frame (ICCCM), bottom to top.
std::vector<xcb_window_t> rootClients(xcb_connection_t *c, xcb_window_t root, xcb_atom_t wmState)
{
    std::vector<xcb_window_t> clients;
    const auto tree = xcb::wait(c, xcb_query_tree_reply, xcb_query_tree(c, root));
    if (!tree)
        return clients;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(count);
    std::vector<xcb_get_property_cookie_t> stateCookies(count);
    for (int i = 0; i < count; ++i) {
        attributeCookies[i] = xcb_get_window_attributes(c, children[i]);
        stateCookies[i] = xcb_get_property(c, 0, children[i], wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    }
    for (int i = 0; i < count; ++i) {
        const auto attributes = xcb::wait(c, xcb_get_window_attributes_reply, attributeCookies[i]);
        const auto state = property(c, stateCookies[i]);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (state) {
            clients.push_back(children[i]);
            continue;
        }
        // Breadth first through the frame for the managed client.
        std::vector<xcb_window_t> level{children[i]};
        xcb_window_t client = XCB_NONE;
        for (int depth = 0; depth < frameDepth && client == XCB_NONE && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (xcb_window_t parent : level) {
                const auto sub = xcb::wait(c, xcb_query_tree_reply, xcb_query_tree(c, parent));
                if (!sub)
                    continue;
                const xcb_window_t *kids = xcb_query_tree_children(sub.get());
                next.insert(next.end(), kids, kids + xcb_query_tree_children_length(sub.get()));
            }
            std::vector<xcb_get_property_cookie_t> marks;
            marks.reserve(next.size());
            for (xcb_window_t w : next)
                marks.push_back(xcb_get_property(c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
            for (std::size_t k = 0; k < next.size(); ++k) {
                if (property(c, marks[k]) && client == XCB_NONE)
                    client = next[k];
            }
            level = std::move(next);
        }
        clients.push_back(client != XCB_NONE ? client : children[i]);
    }
    return clients;
}

// Everything the window list reads about one window, asked for before any answer is
// read so that all windows together take one round trip.
struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t wmClass, netName, name, type, state, gtkId, kdeId, pid, wmState;

    // Drops the answers unread.
    void discard(xcb_connection_t *c) const
    {
        for (const unsigned int sequence : {attributes.sequence, geometry.sequence, origin.sequence, wmClass.sequence,
                                            netName.sequence, name.sequence, type.sequence, state.sequence,
                                            gtkId.sequence, kdeId.sequence, pid.sequence, wmState.sequence})
            xcb_discard_reply(c, sequence);
    }
};

std::vector<Asked> askAbout(xcb_connection_t *c, const WindowAtoms &atoms, xcb_window_t root,
                            const std::vector<xcb_window_t> &ids)
{
    std::vector<Asked> asked;
    asked.reserve(ids.size());
    for (const xcb_window_t w : ids) {
        asked.push_back(
            {xcb_get_window_attributes(c, w), xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, root, 0, 0),
             askProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
             askProperty(c, w, atoms[NetWmName], atoms[Utf8String]), askProperty(c, w, XCB_ATOM_WM_NAME),
             askProperty(c, w, atoms[NetWmWindowType], XCB_ATOM_ATOM),
             askProperty(c, w, atoms[NetWmState], XCB_ATOM_ATOM), askProperty(c, w, atoms[GtkApplicationId]),
             askProperty(c, w, atoms[KdeDesktopFile]), askProperty(c, w, atoms[NetWmPid], XCB_ATOM_CARDINAL),
             xcb_get_property(c, 0, w, atoms[WmState], XCB_GET_PROPERTY_TYPE_ANY, 0, 1)});
    }
    return asked;
}

// The client windows to list, each with what was asked about it.
struct Clients {
    std::vector<xcb_window_t> ids;
    std::vector<Asked> asked;
};

// The clients the EWMH window manager lists in _NET_CLIENT_LIST, or the clients under
// the root (rootClients) where none runs; `listing` holds what the last call found and
// is replaced by what this one finds.
//
// An EWMH window manager is running when the root's _NET_SUPPORTING_WM_CHECK names a
// window that names itself the same way (a stale property left by a window manager
// that has gone fails the second half). The windows seldom change from one pass to the
// next, so the check window and the windows of the last list are asked about together
// with the root's properties: one round trip while nothing changes, and every answer
// is read fresh. Answers about windows no longer listed are dropped; windows newly
// listed are asked about in a second round trip.
Clients listClients(xcb_connection_t *c, const WindowAtoms &atoms, xcb_window_t root, Listing &listing)
{
    const Listing guess = std::exchange(listing, Listing{});
    const auto rootCheckCookie = askProperty(c, root, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
    const auto clientListCookie = askProperty(c, root, atoms[NetClientList], XCB_ATOM_WINDOW);
    std::optional<xcb_get_property_cookie_t> guessedSelfCheck;
    if (guess.checkWindow != XCB_NONE)
        guessedSelfCheck = askProperty(c, guess.checkWindow, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
    std::vector<Asked> guessed = askAbout(c, atoms, root, guess.clients);
    std::vector<bool> taken(guessed.size(), false);

    const auto rootCheck = items(property(c, rootCheckCookie).get());
    const auto clientList = property(c, clientListCookie);
    bool listed = false;
    if (rootCheck.size() == 1 && clientList) {
        std::optional<xcb_get_property_cookie_t> selfCheckCookie;
        if (guessedSelfCheck && guess.checkWindow == rootCheck[0])
            selfCheckCookie = std::exchange(guessedSelfCheck, std::nullopt);
        else
            selfCheckCookie = askProperty(c, rootCheck[0], atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
        const auto selfCheck = items(property(c, *selfCheckCookie).get());
        listed = selfCheck.size() == 1 && selfCheck[0] == rootCheck[0];
    }
    if (guessedSelfCheck)
        xcb_discard_reply(c, guessedSelfCheck->sequence);

    Clients clients;
    if (listed) {
        const auto ids = items(clientList.get());
        clients.ids.assign(ids.begin(), ids.end());
        clients.asked.reserve(clients.ids.size());
        for (const xcb_window_t id : clients.ids) {
            std::size_t k = 0;
            while (k < guess.clients.size() && (taken[k] || guess.clients[k] != id))
                ++k;
            if (k < guess.clients.size()) {
                taken[k] = true;
                clients.asked.push_back(guessed[k]);
            } else {
                clients.asked.push_back(askAbout(c, atoms, root, {id}).front());
            }
        }
        listing = {rootCheck[0], clients.ids};
    }
    for (std::size_t k = 0; k < guessed.size(); ++k) {
        if (!taken[k])
            guessed[k].discard(c);
    }
    if (!listed) {
        clients.ids = rootClients(c, root, atoms[WmState]);
        clients.asked = askAbout(c, atoms, root, clients.ids);
    }
    return clients;
}

// The layer of a window from its EWMH window types (the first one this code knows
// decides: most preferred first) and states; a window that bypasses the window manager
// is a pop-up. Nothing for a desktop window.
std::optional<int> layerOf(const WindowAtoms &atoms, const std::vector<std::uint32_t> &types,
                           const std::vector<std::uint32_t> &states, bool overrideRedirect)
{
    std::optional<int> layer;
    for (const std::uint32_t t : types) {
        if (t == atoms[TypeNormal] || t == atoms[TypeDialog])
            layer = normalLayer;
        else if (t == atoms[TypeDesktop])
            return std::nullopt;
        else if (t == atoms[TypeDock])
            layer = dockLayer;
        else if (t == atoms[TypeNotification])
            layer = notificationLayer;
        else if (t == atoms[TypeToolbar] || t == atoms[TypeMenu] || t == atoms[TypeUtility] || t == atoms[TypeSplash])
            layer = floatingLayer;
        else if (t == atoms[TypeDropdownMenu] || t == atoms[TypePopupMenu] || t == atoms[TypeTooltip]
                 || t == atoms[TypeCombo] || t == atoms[TypeDnd])
            layer = popUpLayer;
        if (layer)
            break;
    }
    if (overrideRedirect)
        return popUpLayer;
    if (layer.value_or(normalLayer) != normalLayer)
        return layer;
    int normal = normalLayer;
    for (const std::uint32_t s : states) {
        if (s == atoms[NetWmStateAbove])
            normal = floatingLayer;
        else if (s == atoms[NetWmStateBelow])
            normal = belowLayer;
    }
    return normal;
}

// The desktop application id: _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE
// without its ".desktop".
QString applicationIdOf(const xcb_get_property_reply_t *gtkId, const xcb_get_property_reply_t *kdeId, xcb_atom_t utf8)
{
    QString application = text(gtkId, utf8);
    if (application.isEmpty())
        application = text(kdeId, utf8);
    if (application.endsWith(u".desktop"))
        application.chop(8);
    return application;
}

// What the answers asked about window `id` tell; nothing for a window that is not
// listed: gone meanwhile, off screen but not minimised (withdrawn, on another
// desktop), or a desktop window. Every answer is read, whatever it tells.
std::optional<WindowInfo> describe(xcb_connection_t *c, const WindowAtoms &atoms, xcb_window_t id, const Asked &a)
{
    const auto attributes = xcb::wait(c, xcb_get_window_attributes_reply, a.attributes);
    const auto geometry = xcb::wait(c, xcb_get_geometry_reply, a.geometry);
    const auto origin = xcb::wait(c, xcb_translate_coordinates_reply, a.origin);
    const auto wmClass = property(c, a.wmClass);
    const auto netName = property(c, a.netName);
    const auto name = property(c, a.name);
    const auto type = property(c, a.type);
    const auto state = property(c, a.state);
    const auto gtkId = property(c, a.gtkId);
    const auto kdeId = property(c, a.kdeId);
    const auto pid = property(c, a.pid);
    const auto wmState = property(c, a.wmState);
    if (!attributes || !geometry || !origin)
        return std::nullopt; // gone meanwhile
    // Off screen: minimised windows are listed as such; others (withdrawn, on
    // another desktop) are not listed. A minimised window is one the window manager
    // says is: an X11 manager unmaps it, but a Wayland compositor (mutter, for
    // XWayland windows) keeps it mapped and only marks it hidden.
    const auto states = items(state.get());
    const auto icccm = items(wmState.get());
    const bool minimised = std::find(states.begin(), states.end(), atoms[NetWmStateHidden]) != states.end()
        || (!icccm.empty() && icccm[0] == iconicState);
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE && !minimised)
        return std::nullopt;
    const std::optional<int> layer = layerOf(atoms, items(type.get()), states, attributes->override_redirect);
    if (!layer)
        return std::nullopt; // desktop windows are not listed

    WindowInfo info;
    info.id = id;
    info.pixelScale = 1.0;
    info.frame = QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    info.layer = *layer;
    info.hasOwner = wmClass || pid;
    info.applicationName = windowClass(wmClass.get());
    info.title = netName ? text(netName.get(), atoms[Utf8String]) : text(name.get(), atoms[Utf8String]);
    info.applicationId = applicationIdOf(gtkId.get(), kdeId.get(), atoms[Utf8String]);
    info.shown = !minimised;
    return info;
}

} // namespace

std::optional<std::vector<WindowInfo>> X11WindowSource::windows()
{
    Display *d = open();
    if (!d)
        return std::nullopt;
    xcb_connection_t *c = d->c();
    // The last pass's capture is asked for again with the list, for the capture that
    // follows; a guess the last pass left unread (it captured nothing) is not made again.
    if (d->ahead) {
        dropAhead(c, *std::exchange(d->ahead, std::nullopt));
        d->plan.reset();
    }
    if (d->plan)
        d->ahead = askAhead(c, d->screen->root, *d->plan, d->composite);
    const Clients clients = listClients(c, d->atoms, d->screen->root, d->listing);
    if (xcb_connection_has_error(c))
        return std::nullopt;

    std::vector<WindowInfo> windows;
    for (std::size_t i = 0; i < clients.ids.size(); ++i) {
        if (std::optional<WindowInfo> info = describe(c, d->atoms, clients.ids[i], clients.asked[i]))
            windows.push_back(std::move(*info));
    }
    if (xcb_connection_has_error(c))
        return std::nullopt;
    return windows;
}

std::optional<QImage> X11WindowSource::capture(const WindowInfo &window, int pixelWidth, int pixelHeight,
                                               const QRect &region)
{
    lastScene_.reset();
    Display *d = open();
    if (!d)
        return std::nullopt;
    xcb_connection_t *c = d->c();
    const xcb_window_t root = d->screen->root;
    std::optional<CaptureAhead> ahead = std::exchange(d->ahead, std::nullopt);
    d->plan.reset();
    if (window.id > std::numeric_limits<xcb_window_t>::max() || region.isEmpty()) {
        if (ahead)
            dropAhead(c, *ahead);
        return std::nullopt;
    }
    const auto target = xcb_window_t(window.id);

    std::optional<Taken> taken;
    if (ahead && ahead->plan.target == target)
        taken = takeAhead(c, root, *ahead, region, pixelWidth, pixelHeight);
    else if (ahead)
        dropAhead(c, *ahead);
    const bool wasAhead = taken.has_value();
    if (!taken)
        taken = takeAfresh(c, root, target, region, pixelWidth, pixelHeight, d->composite, d->compositorSeen);
    if (!taken)
        return std::nullopt;
    d->compositorSeen = taken->composite;

    const QRect wanted = wantedRegion(QRect(QPoint(0, 0), taken->size), region, pixelWidth, pixelHeight);
    const qint64 bytes = xcb_get_image_data_length(taken->image.get());
    QImage pixels = imageOf(xcb_get_setup(c), std::move(taken->image), taken->visual, wanted.width(), wanted.height());
    if (pixels.isNull())
        return std::nullopt;
    lastCapture_ = {bytes, taken->composite, wasAhead};
    lastScene_
        = Scene{window.id, taken->size, taken->origin, taken->composite, taken->stackingKnown, std::move(taken->above)};
    d->plan = std::move(taken->plan);
    return pixels;
}

bool X11WindowSource::obscured(const WindowInfo &window, int pixelWidth, int pixelHeight, const QRect &region)
{
    (void)pixelWidth;
    // Only a capture of this window tells what lay over it.
    if (!lastScene_ || lastScene_->window != window.id)
        return true;
    // The compositor's copy of the window holds its own pixels whatever lies over it.
    if (lastScene_->composite)
        return false;
    if (!lastScene_->stackingKnown)
        return true;
    // The region where capture() took it, in root coordinates.
    const QRect bounds(QPoint(0, 0), lastScene_->size);
    const QRect area
        = region.translated(0, bounds.height() - pixelHeight).intersected(bounds).translated(lastScene_->origin);
    return std::any_of(lastScene_->above.begin(), lastScene_->above.end(),
                       [&](const QRect &box) { return box.intersects(area); });
}

} // namespace HUD
