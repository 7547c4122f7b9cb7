#include "platform/x11/window_capture.h"

#include "platform/x11/zpixmap.h"

#include <xcb/composite.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace platform::x11 {

namespace {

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

// Asks for the pixels of `area` of a window or pixmap, as the server lays them out.
xcb_get_image_cookie_t askImage(xcb_connection_t *c, xcb_drawable_t drawable, const QRect &area)
{
    return xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(area.x()), std::int16_t(area.y()),
                         std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u);
}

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

} // namespace

QRect wantedRegion(const QRect &bounds, const QRect &region, int pixelWidth, int pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return {};
    return region.translated(0, bounds.height() - pixelHeight).intersected(bounds);
}

CaptureAhead askAhead(xcb_connection_t *c, xcb_window_t root, const CapturePlan &plan, bool compositeKnown)
{
    CaptureAhead ahead{plan, askLocation(c, root, plan.target), {}, {}, {}};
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

void dropAhead(xcb_connection_t *c, const CaptureAhead &ahead)
{
    readLocation(c, ahead.location);
    xcb::wait(c, xcb_get_image_reply, ahead.image);
    visibleBoxes(c, ahead.boxes);
    if (ahead.copy.pixmap != XCB_NONE)
        readCompositeCopy(c, ahead.copy);
}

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

} // namespace platform::x11
