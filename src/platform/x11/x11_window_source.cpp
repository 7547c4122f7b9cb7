#include "platform/x11/x11_window_source.h"

#include "platform/x11/window_capture.h"
#include "platform/xcb/xcb_helpers.h"

#include <xcb/composite.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace platform {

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

// What the last window list found of the EWMH window manager: its check window.
struct Listing {
    xcb_window_t checkWindow = XCB_NONE;
};

} // namespace

// What the window list knows of one client window, kept from pass to pass: asked once,
// and asked again when an event on the window, or on a window between it and the root,
// says that something it reads may have changed.
struct KnownWindow {
    // The window, then each parent up to the root's child holding it (a window
    // manager's frames); empty until walked, and again once the window is reparented.
    std::vector<xcb_window_t> chain;
    bool fresh = false; // false: what `info` says may no longer hold
    std::optional<WindowInfo> info; // nothing: not listed (see describe())
};

struct X11WindowSource::Display {
    xcb::Connection connection;
    xcb_screen_t *screen = nullptr;
    WindowAtoms atoms;
    bool composite = false; // Composite 0.2 or later: windows' pixmaps can be named
    Listing listing; // what the last window list found, guessed to hold again
    bool compositorSeen = false; // the last capture came from a compositor's copy
    std::optional<x11::CapturePlan> plan; // how the last capture was taken, guessed to hold again
    std::optional<x11::CaptureAhead> ahead; // that capture asked for with the last window list, unread
    std::unordered_map<xcb_window_t, KnownWindow> known; // the clients listed last, by id
    std::unordered_map<xcb_window_t, std::uint32_t> selected; // the event masks selected, by window
    bool selectionStale = false; // some windows may have masks they no longer need

    xcb_connection_t *c() const { return connection.get(); }
    xcb_atom_t operator[](Atom a) const { return atoms[a]; }

    // Takes what the events that have come say (see note()), without waiting for more.
    void takeEvents()
    {
        while (xcb::Event event{xcb_poll_for_event(c())})
            note(*event);
    }

    // Marks the windows an event concerns to be asked about again: a property the window
    // list reads changed, or a window of a chain moved, changed size or stacking, was
    // mapped, unmapped, reparented (its chain is walked again) or destroyed. Errors (of
    // requests sent without a reply) and other events change nothing.
    void note(const xcb_generic_event_t &event)
    {
        switch (event.response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto &e = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            const auto found = known.find(e.window);
            if (found != known.end() && readProperty(e.atom))
                found->second.fresh = false;
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
            touched(reinterpret_cast<const xcb_configure_notify_event_t &>(event).window, false);
            break;
        case XCB_MAP_NOTIFY:
            touched(reinterpret_cast<const xcb_map_notify_event_t &>(event).window, false);
            break;
        case XCB_UNMAP_NOTIFY:
            touched(reinterpret_cast<const xcb_unmap_notify_event_t &>(event).window, false);
            break;
        case XCB_REPARENT_NOTIFY:
            touched(reinterpret_cast<const xcb_reparent_notify_event_t &>(event).window, true);
            break;
        case XCB_DESTROY_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window;
            touched(window, true);
            selected.erase(window);
            break;
        }
        default:
            break;
        }
    }

    // Selects `mask` on `window` besides what is selected there already.
    void select(xcb_window_t window, std::uint32_t mask)
    {
        std::uint32_t &now = selected[window];
        if ((now | mask) == now)
            return;
        now |= mask;
        xcb_change_window_attributes(c(), window, XCB_CW_EVENT_MASK, &now);
    }

    // Leaves on each window only the events the known windows' chains need.
    void trimSelection();

    // Follows the chains of `windows` (whose chains are empty) up to the root, all of
    // them one level at a time, each window's events selected before its parent is asked
    // for: a move or a reparenting after that shows as an event.
    void walkChains(const std::vector<xcb_window_t> &windows);

private:
    bool readProperty(xcb_atom_t atom) const;
    void touched(xcb_window_t window, bool chainChanged)
    {
        for (auto &[id, k] : known) {
            if (std::find(k.chain.begin(), k.chain.end(), window) == k.chain.end() && id != window)
                continue;
            k.fresh = false;
            if (chainChanged) {
                k.chain.clear();
                selectionStale = true;
            }
        }
    }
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
        // The events selected on the listed windows, and the errors of requests sent
        // without a reply, are taken as they come, so nothing piles up on a connection
        // that lives for hours.
        display_->takeEvents();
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

bool X11WindowSource::available()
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

// The client windows to list: those the EWMH window manager lists in _NET_CLIENT_LIST, or
// the clients under the root (rootClients) where none runs; `listing` holds what the last
// call found and is replaced by what this one finds.
//
// An EWMH window manager is running when the root's _NET_SUPPORTING_WM_CHECK names a
// window that names itself the same way (a stale property left by a window manager
// that has gone fails the second half). The check window seldom changes, so the last
// one is asked about together with the root's properties: one round trip while it stays,
// every answer read fresh. The answers come after every event the server sent before it
// read these requests, so once they are in, the events show every change made until then.
std::vector<xcb_window_t> listClients(xcb_connection_t *c, const WindowAtoms &atoms, xcb_window_t root,
                                      Listing &listing)
{
    const Listing guess = std::exchange(listing, Listing{});
    const auto rootCheckCookie = askProperty(c, root, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
    const auto clientListCookie = askProperty(c, root, atoms[NetClientList], XCB_ATOM_WINDOW);
    std::optional<xcb_get_property_cookie_t> guessedSelfCheck;
    if (guess.checkWindow != XCB_NONE)
        guessedSelfCheck = askProperty(c, guess.checkWindow, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);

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

    if (!listed)
        return rootClients(c, root, atoms[WmState]);
    const auto ids = items(clientList.get());
    listing = {rootCheck[0]};
    return {ids.begin(), ids.end()};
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

// The event masks the window list selects: on a listed client, its properties and its own
// structure (moves, sizes, mapping, reparenting, destruction); on the windows between it
// and the root, their structure.
constexpr std::uint32_t clientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t frameEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// How many parents up a chain is followed at most.
constexpr int chainDepth = 16;

} // namespace

bool X11WindowSource::Display::readProperty(xcb_atom_t atom) const
{
    for (const Atom a : {NetWmName, NetWmWindowType, NetWmState, NetWmPid, WmState, GtkApplicationId, KdeDesktopFile}) {
        if (atoms[a] == atom)
            return true;
    }
    return atom == XCB_ATOM_WM_CLASS || atom == XCB_ATOM_WM_NAME;
}

void X11WindowSource::Display::trimSelection()
{
    if (!selectionStale)
        return;
    selectionStale = false;
    std::unordered_map<xcb_window_t, std::uint32_t> needed;
    for (const auto &[id, k] : known) {
        needed[id] |= clientEvents;
        for (std::size_t i = 1; i < k.chain.size(); ++i)
            needed[k.chain[i]] |= frameEvents;
    }
    for (auto it = selected.begin(); it != selected.end();) {
        const auto want = needed.find(it->first);
        const std::uint32_t mask = want == needed.end() ? 0 : want->second;
        if (mask != it->second) {
            xcb_change_window_attributes(c(), it->first, XCB_CW_EVENT_MASK, &mask);
            it->second = mask;
        }
        it = mask == 0 ? selected.erase(it) : std::next(it);
    }
}

std::optional<std::vector<WindowInfo>> X11WindowSource::windows()
{
    Display *d = open();
    if (!d)
        return std::nullopt;
    xcb_connection_t *c = d->c();
    // The last pass's capture is asked for again with the list, for the capture that
    // follows; a guess the last pass left unread (it captured nothing) is not made again.
    if (d->ahead) {
        x11::dropAhead(c, *std::exchange(d->ahead, std::nullopt));
        d->plan.reset();
    }
    if (d->plan)
        d->ahead = x11::askAhead(c, d->screen->root, *d->plan, d->composite);
    const std::vector<xcb_window_t> ids = listClients(c, d->atoms, d->screen->root, d->listing);
    d->takeEvents();
    if (xcb_connection_has_error(c))
        return std::nullopt;

    // Windows no longer listed are forgotten; the new ones, and those an event marked,
    // are asked about, all in one round trip (after their chains, for the new ones).
    std::unordered_map<xcb_window_t, KnownWindow> kept;
    kept.reserve(ids.size());
    std::vector<xcb_window_t> stale;
    std::vector<xcb_window_t> unwalked;
    for (const xcb_window_t id : ids) {
        if (kept.count(id) != 0)
            continue; // listed twice
        const auto found = d->known.find(id);
        KnownWindow &k = kept[id];
        if (found != d->known.end())
            k = std::move(found->second);
        if (!k.fresh)
            stale.push_back(id);
        if (k.chain.empty())
            unwalked.push_back(id);
    }
    if (kept.size() != d->known.size() || !unwalked.empty())
        d->selectionStale = true;
    d->known = std::move(kept);
    d->walkChains(unwalked);
    const std::vector<Asked> asked = askAbout(c, d->atoms, d->screen->root, stale);
    for (std::size_t i = 0; i < stale.size(); ++i) {
        KnownWindow &k = d->known[stale[i]];
        k.info = describe(c, d->atoms, stale[i], asked[i]);
        k.fresh = true;
    }
    d->trimSelection();
    // Events that came with these answers may already mark some of them again.
    d->takeEvents();
    if (xcb_connection_has_error(c))
        return std::nullopt;
    lastList_ = {static_cast<int>(d->known.size()), static_cast<int>(stale.size())};

    std::vector<WindowInfo> windows;
    windows.reserve(ids.size());
    for (const xcb_window_t id : ids) {
        const auto found = d->known.find(id);
        if (found != d->known.end() && found->second.info)
            windows.push_back(*found->second.info);
    }
    return windows;
}

void X11WindowSource::Display::walkChains(const std::vector<xcb_window_t> &windows)
{
    const xcb_window_t root = screen->root;
    struct Walk {
        xcb_window_t client;
        xcb_window_t at;
    };
    std::vector<Walk> walking;
    for (const xcb_window_t id : windows) {
        known[id].chain = {id};
        select(id, clientEvents);
        walking.push_back({id, id});
    }
    for (int depth = 0; depth < chainDepth && !walking.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(walking.size());
        for (const Walk &w : walking)
            cookies.push_back(xcb_query_tree(c(), w.at));
        std::vector<Walk> next;
        for (std::size_t i = 0; i < walking.size(); ++i) {
            const auto tree = xcb::wait(c(), xcb_query_tree_reply, cookies[i]);
            if (!tree || tree->parent == root || tree->parent == XCB_NONE)
                continue; // gone (its destruction is noted), or the chain is whole
            known[walking[i].client].chain.push_back(tree->parent);
            select(tree->parent, frameEvents);
            next.push_back({walking[i].client, tree->parent});
        }
        walking = std::move(next);
    }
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
    std::optional<x11::CaptureAhead> ahead = std::exchange(d->ahead, std::nullopt);
    d->plan.reset();
    if (window.id > std::numeric_limits<xcb_window_t>::max() || region.isEmpty()) {
        if (ahead)
            x11::dropAhead(c, *ahead);
        return std::nullopt;
    }
    const auto target = xcb_window_t(window.id);

    std::optional<x11::Taken> taken;
    if (ahead && ahead->plan.target == target)
        taken = x11::takeAhead(c, root, *ahead, region, pixelWidth, pixelHeight);
    else if (ahead)
        x11::dropAhead(c, *ahead);
    const bool wasAhead = taken.has_value();
    if (!taken)
        taken = x11::takeAfresh(c, root, target, region, pixelWidth, pixelHeight, d->composite, d->compositorSeen);
    if (!taken)
        return std::nullopt;
    d->compositorSeen = taken->composite;

    const QRect wanted = x11::wantedRegion(QRect(QPoint(0, 0), taken->size), region, pixelWidth, pixelHeight);
    const qint64 bytes = xcb_get_image_data_length(taken->image.get());
    QImage pixels
        = x11::imageOf(xcb_get_setup(c), std::move(taken->image), taken->visual, wanted.width(), wanted.height());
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

} // namespace platform
