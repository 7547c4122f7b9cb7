#include "platform/x11/x11_backend.h"

#include "platform/x11/hotkey.h"
#include "platform/x11/x11_window_source.h"
#include "platform/xcb/xcb_helpers.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/shape.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

#define PANEL_ATOMS(X)                                                                                                 \
    X(State, "_NET_WM_STATE")                                                                                          \
    X(StateSticky, "_NET_WM_STATE_STICKY")                                                                             \
    X(StateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR")                                                                  \
    X(StateSkipPager, "_NET_WM_STATE_SKIP_PAGER")                                                                      \
    X(StateAbove, "_NET_WM_STATE_ABOVE")                                                                               \
    X(Desktop, "_NET_WM_DESKTOP")                                                                                      \
    X(WindowType, "_NET_WM_WINDOW_TYPE")                                                                               \
    X(TypeDock, "_NET_WM_WINDOW_TYPE_DOCK")
MAPLE_XCB_ATOM_TABLE(PanelAtom, PANEL_ATOMS)
#undef PANEL_ATOMS

// On every desktop, in _NET_WM_DESKTOP terms.
constexpr uint32_t allDesktops = 0xFFFFFFFF;

std::vector<xcb_atom_t> atomList(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    const xcb::Reply<xcb_get_property_reply_t> reply
        = xcb::wait(c, xcb_get_property_reply, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

void setAtomList(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, const std::vector<xcb_atom_t> &atoms)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.data());
}

// Whether a compositing manager blends windows on the screen of `window` (it owns the
// selection _NET_WM_CM_S<screen number>).
bool composited(xcb_connection_t *c, xcb_window_t window)
{
    const xcb::Reply<xcb_get_geometry_reply_t> geometry
        = xcb::wait(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    if (!geometry)
        return false;
    int number = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == geometry->root)
            break;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
    const xcb_atom_t selection = xcb::internAtom(c, name.constData());
    const xcb::Reply<xcb_get_selection_owner_reply_t> owner
        = xcb::wait(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, selection));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

struct X11Backend::PanelAtoms : xcb::Atoms<PanelAtom, PanelAtomNames> {
    using Atoms::Atoms;
};

// A system tray that takes a screen's tray selection (_NET_SYSTEM_TRAY_S<screen number>)
// announces itself with a MANAGER client message to the root window, under the
// freedesktop.org system tray protocol. Qt selects structure events on every root
// window, so the message arrives on Qt's connection, where this filter sees it before
// Qt does; the watchers are called on a later turn of the event loop, once Qt has
// taken the new tray in too.
class X11Backend::TrayArrivals final : public QAbstractNativeEventFilter {
public:
    explicit TrayArrivals(xcb_connection_t *c)
        : manager_(xcb::internAtom(c, "MANAGER"))
    {
        int number = 0;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
             xcb_screen_next(&it), ++number) {
            const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(number);
            selections_.push_back(xcb::internAtom(c, name.constData()));
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~TrayArrivals() override
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }
    TrayArrivals(const TrayArrivals &) = delete;
    TrayArrivals &operator=(const TrayArrivals &) = delete;

    bool usable() const
    {
        return manager_ != XCB_ATOM_NONE
            && std::find(selections_.begin(), selections_.end(), xcb_atom_t(XCB_ATOM_NONE)) == selections_.end();
    }

    void add(QObject *context, std::function<void()> arrived)
    {
        watchers_.emplace_back(QPointer<QObject>(context), std::move(arrived));
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->type != manager_ || client->format != 32
            || std::find(selections_.begin(), selections_.end(), client->data.data32[1]) == selections_.end())
            return false;
        std::erase_if(watchers_, [](const auto &watcher) { return watcher.first.isNull(); });
        for (const auto &[context, arrived] : watchers_)
            QMetaObject::invokeMethod(context.data(), arrived, Qt::QueuedConnection);
        return false; // Qt's own tray tracking needs the message as well
    }

private:
    xcb_atom_t manager_;
    std::vector<xcb_atom_t> selections_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> watchers_;
};

std::unique_ptr<X11Backend> X11Backend::create()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return nullptr;
    return std::unique_ptr<X11Backend>(new X11Backend(c, std::make_unique<PanelAtoms>(c)));
}

X11Backend::X11Backend(xcb_connection_t *connection, std::unique_ptr<PanelAtoms> atoms)
    : connection_(connection)
    , atoms_(std::move(atoms))
{
}

X11Backend::~X11Backend() = default;

bool X11Backend::canCaptureWindows() const
{
    return xcb::displayReachable();
}

std::unique_ptr<WindowSource> X11Backend::windowSource() const
{
    return std::make_unique<X11WindowSource>();
}

bool X11Backend::watchTrayArrival(QObject *context, std::function<void()> arrived)
{
    if (!trayArrivals_)
        trayArrivals_ = std::make_unique<TrayArrivals>(connection_);
    if (!trayArrivals_->usable())
        return false;
    trayArrivals_->add(context, std::move(arrived));
    return true;
}

bool X11Backend::hasShape() const
{
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    return shape && shape->present;
}

void X11Backend::setPanelHints(QWindow *window, bool transparentForInput)
{
    if (!window)
        return;
    xcb_connection_t *c = connection_;
    const PanelAtoms &atoms = *atoms_;
    const xcb_window_t id = xcb_window_t(window->winId());

    // No window manager reads these from an unmanaged window, but compositors and other
    // tools that match windows by their hints (shadows, fading, window lists) do: a dock
    // that is on every desktop, above other windows and in no taskbar or pager. Qt merges
    // its own states into the list when it maps the window.
    setAtomList(c, id, atoms[PanelAtom::WindowType], {atoms[PanelAtom::TypeDock]});
    std::vector<xcb_atom_t> states = atomList(c, id, atoms[PanelAtom::State]);
    for (PanelAtom state :
         {PanelAtom::StateSticky, PanelAtom::StateSkipTaskbar, PanelAtom::StateSkipPager, PanelAtom::StateAbove}) {
        if (std::find(states.begin(), states.end(), atoms[state]) == states.end())
            states.push_back(atoms[state]);
    }
    setAtomList(c, id, atoms[PanelAtom::State], states);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atoms[PanelAtom::Desktop], XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);

    // Mouse transparency is an empty input region. Qt sets one through XFixes where the
    // server has it; this covers servers without, and restores the whole window when the
    // transparency ends (Qt's own reset would freeze the input region at today's size).
    if (hasShape()) {
        if (transparentForInput)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0,
                                 nullptr);
        else
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    }
    xcb_flush(c);
}

bool X11Backend::needsShapeMask(QWindow *window) const
{
    // A compositor shows what lies beneath the transparent parts of a panel; without one
    // they would show as black, so the window itself leaves them out.
    return window && hasShape() && !composited(connection_, xcb_window_t(window->winId()));
}

std::unique_ptr<Hotkey> X11Backend::grabHotkey(QKeyCombination key, std::function<void()> pressed)
{
    // The grab goes over a connection of its own to $DISPLAY, so its events never mix
    // with Qt's.
    return std::make_unique<X11Hotkey>(key, std::move(pressed));
}

} // namespace platform
