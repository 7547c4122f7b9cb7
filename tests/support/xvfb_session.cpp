/*
 * Runs a private Xvfb as a child process, learns its display number through a pipe and, when
 * asked, puts openbox on it before programs are started there. Setup runs in the constructor: each
 * step that fails records a message and leaves the session not ok, and the later steps rely on the
 * display number the server reported. Queries about windows open a short connection of their own,
 * read properties from the server and close it again. Waiting is done by polling such queries
 * through one helper that also lets Qt handle events. Teardown goes from clients to window manager
 * to server, and it keeps the display number so that the server can be started again on it.
 */
#include "xvfb_session.h"

#include "platform/xcb/xcb_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// --- Small owners of xcb resources -----------------------------------------------------

using xcb::Connection;
using xcb::Reply;

// xcb_connect() hands back a connection object even when it could not connect, so the error state
// has to be asked for. A failed connection is dropped here, and callers need only test for an
// empty one.
Connection connectTo(const QString &display)
{
    Connection c(xcb_connect(display.toLocal8Bit().constData(), nullptr));
    if (c && xcb_connection_has_error(c.get()))
        c.reset();
    return c;
}

// The 0 passed to xcb_intern_atom means the server creates the atom if nobody has used the name
// yet, so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads a property that holds a single window id. A property that is absent still yields a reply,
// with format 0 and no value, so the format and the length of 4 bytes are checked before the value
// is read.
std::optional<xcb_window_t> windowProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(r.get()));
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, which is Latin-1 when its
// type is STRING. A _NET_WM_NAME that is set but empty counts as the title. Lengths are requested
// in 4-byte units, so 1024 allows titles of up to 4096 bytes.
QString title(xcb_connection_t *c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netWmName, utf8, 0, 1024), nullptr));
    if (r && r->type == utf8 && r->format == 8)
        return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r.get())),
                                 xcb_get_property_value_length(r.get()));
    r.reset(xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024), nullptr));
    if (r && r->type == XCB_ATOM_STRING && r->format == 8)
        return QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(r.get())),
                                   xcb_get_property_value_length(r.get()));
    return {};
}

// The viewable windows titled `wanted` under `parent`, at any depth; `unmanaged`, when
// given, gets those among them that no window manager would take (override-redirect).
void collectTitled(xcb_connection_t *c, xcb_window_t parent, const QString &wanted, xcb_atom_t netWmName,
                   xcb_atom_t utf8, std::vector<std::uint32_t> &found, std::vector<std::uint32_t> *unmanaged = nullptr)
{
    // A window can vanish between being listed and being asked about. Both this reply and the
    // attributes below may then be null, and the window is passed over.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // Viewable means that the window and all its ancestors are mapped, so nothing below a
        // window skipped here could be viewable either.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (title(c, children[i], netWmName, utf8) == wanted) {
            found.push_back(children[i]);
            if (unmanaged && attributes->override_redirect)
                unmanaged->push_back(children[i]);
        }
        // The search goes on below a match too. Under a window manager a program's window usually
        // sits inside a frame, so looking at the root's children alone would miss it.
        collectTitled(c, children[i], wanted, netWmName, utf8, found, unmanaged);
    }
}

// Makes the child die with the test process and keeps the one inherited descriptor.
void prepareChild(int keepFd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The pipe is created close-on-exec, so the write end would close when Xvfb is executed.
    // Clearing the flag here, in the forked child, lets that one program keep it while others
    // started by the test do not inherit it. A value of -1 means there is nothing to keep.
    if (keepFd >= 0) {
        const int flags = ::fcntl(keepFd, F_GETFD);
        ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
}

// Asks with SIGTERM first and kills only after 3 seconds. With the second wait, one stubborn
// process can hold up the caller for about 6 seconds.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

XvfbSession::XvfbSession()
    : XvfbSession(Options{})
{
}

// Nothing is thrown on failure: the constructor returns early with ok_ still false and the reason
// in error_. What was already started stays until stopServer() or the destructor ends it.
XvfbSession::XvfbSession(Options options)
    : options_(options)
{
    if (!xvfbInstalled()) {
        fail(QStringLiteral("Xvfb is not installed"));
        return;
    }
    if (!home_.isValid()) {
        fail(QStringLiteral("cannot create a temporary home for the X session"));
        return;
    }
    QDir(home_.path()).mkpath(QStringLiteral("config"));
    QDir(home_.path()).mkpath(QStringLiteral("runtime"));
    // The XDG base directory specification wants the runtime directory open to its owner alone,
    // which is mode 0700.
    QFile::setPermissions(home_.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (options_.restartable) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            // bounded(900) gives 0 to 899, so the display lies between :100 and :999. Setting
            // display_ beforehand makes startServer() request exactly that number.
            display_ = QStringLiteral(":%1").arg(100 + QRandomGenerator::global()->bounded(900));
            if (startServer())
                break;
            // startServer() changes display_ only on success, so after a failure the number tried
            // must be cleared. An empty display_ after the loop then means that all 16 attempts
            // failed, and the message of the last one is kept for error().
            server_.reset();
            display_.clear();
            if (attempt + 1 < 16)
                error_.clear(); // that number was taken: try another
        }
        if (display_.isEmpty())
            return;
    } else if (!startServer()) {
        return;
    }
    if (options_.windowManager && !startWindowManager())
        return;
    ok_ = true;
}

XvfbSession::~XvfbSession()
{
    stopServer();
}

// Clients go first, while the server they talk to still runs. Pointers returned by start() are
// invalid afterwards. display_ is left alone because restartServer() needs it, and a second call
// finds nothing left to end.
void XvfbSession::stopServer()
{
    for (auto &child : children_)
        endProcess(*child);
    children_.clear();
    if (windowManager_)
        endProcess(*windowManager_);
    windowManager_.reset();
    // The probe's connection may close only now that the manager has ended: nobody is left to
    // confuse a reused window id with the probe.
    probe_.reset();
    if (server_)
        endProcess(*server_);
    server_.reset();
    ok_ = false;
}

bool XvfbSession::restartServer()
{
    if (display_.isEmpty())
        return false; // never started: there is no display to start again
    stopServer();
    // The options decide here, not the state before the restart, so a manager ended by
    // stopWindowManager() comes back as well. Messages from before the restart remain in error_.
    ok_ = startServer() && (!options_.windowManager || startWindowManager());
    return ok_;
}

bool XvfbSession::xvfbInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool XvfbSession::windowManagerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
}

QString XvfbSession::program(const QString &name)
{
    return QDir(QStringLiteral(MAPLE_HUNT_BIN_DIR)).filePath(name);
}

// Messages are joined with "; " in the order they occurred, so the first cause stays in front. ok_
// is not touched: a wait that times out later adds to error() while ok() remains true.
void XvfbSession::fail(const QString &message)
{
    if (error_.isEmpty())
        error_ = message;
    else
        error_ += QStringLiteral("; ") + message;
}

// Starts Xvfb and waits until it reports its display. With display_ empty the server chooses a
// free number; otherwise that display is put first among its arguments. On failure display_ keeps
// its value and server_ may still hold the process.
bool XvfbSession::startServer()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];

    server_ = std::make_unique<QProcess>();
    server_->setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
    QStringList arguments{QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
                          QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(options_.screen.width()).arg(options_.screen.height()),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          // Without it the server resets whenever its last client
                          // leaves, and a client connecting meanwhile is refused.
                          QStringLiteral("-noreset")};
    if (!display_.isEmpty())
        arguments.prepend(display_); // a restart: the display the session had
    server_->setArguments(arguments);
    server_->setStandardOutputFile(QProcess::nullDevice());
    server_->setStandardErrorFile(QProcess::nullDevice());
    server_->setChildProcessModifier([writeEnd] { prepareChild(writeEnd); });
    server_->start();
    // The child got its own copy of the write end when it was forked. The test's copy must be
    // closed before reading: while it is open, an Xvfb that exits early would not produce an end
    // of file, and the loop below would wait out the whole timeout.
    const bool started = server_->waitForStarted(5000);
    ::close(writeEnd);
    if (!started) {
        ::close(readEnd);
        fail(QStringLiteral("Xvfb did not start: %1").arg(server_->errorString()));
        return false;
    }

    // Xvfb writes the display number, and a newline, once it accepts connections.
    QByteArray number;
    const QDeadlineTimer deadline(options_.startTimeout);
    while (!number.endsWith('\n')) {
        pollfd p{readEnd, POLLIN, 0};
        // A negative timeout would make poll() wait without limit, so the remaining time is held
        // at 0 or more. The number may arrive in several pieces; the loop collects them until the
        // newline.
        const int ready = ::poll(&p, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready <= 0)
            break;
        char buffer[32];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    ::close(readEnd);
    bool isNumber = false;
    const int display = number.trimmed().toInt(&isNumber);
    // Without the newline the number may be cut short: "12" could be the start of "123". A
    // complete "101" with its newline becomes ":101" below.
    if (!number.endsWith('\n') || !isNumber) {
        fail(QStringLiteral("Xvfb did not report its display (got \"%1\")").arg(QString::fromLatin1(number)));
        return false;
    }
    display_ = QStringLiteral(":%1").arg(display);
    return true;
}

bool XvfbSession::startWindowManager()
{
    if (!windowManagerInstalled()) {
        fail(QStringLiteral("openbox is not installed (Debian package openbox)"));
        return false;
    }
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->setProgram(QStandardPaths::findExecutable(QStringLiteral("openbox")));
    windowManager_->setArguments({QStringLiteral("--sm-disable")});
    windowManager_->setProcessEnvironment(environment());
    // The output goes to a file in the session's home so that the end of it can be quoted if
    // openbox does not take over.
    const QString log = home_.filePath(QStringLiteral("openbox.log"));
    windowManager_->setStandardOutputFile(log);
    windowManager_->setStandardErrorFile(log);
    windowManager_->setChildProcessModifier([] { prepareChild(-1); });
    windowManager_->start();
    if (!windowManager_->waitForStarted(5000)) {
        fail(QStringLiteral("openbox did not start: %1").arg(windowManager_->errorString()));
        return false;
    }
    // The handshake comes first, then the probe, which is skipped if the handshake fails. This
    // wait and the two inside windowManagerServes() each get the full startTimeout, so with the
    // default of 15 seconds a failing start can take about 45.
    if (!waitUntil([this] { return windowManagerReady(); }, options_.startTimeout) || !windowManagerServes()) {
        QFile messages(log);
        messages.open(QIODevice::ReadOnly);
        fail(QStringLiteral("openbox did not take over the screen %1 (%2); it said: %3")
                 .arg(display_,
                      windowManager_->state() == QProcess::Running ? QStringLiteral("running")
                                                                   : QStringLiteral("exited"),
                      QString::fromLocal8Bit(messages.readAll().right(2000))));
        return false;
    }
    return true;
}

// The window manager is in charge once the root's _NET_SUPPORTING_WM_CHECK names a
// window that names itself the same way (the EWMH handshake).
bool XvfbSession::windowManagerReady() const
{
    // QProcess notices the exit of a program while Qt handles events, which waitUntil() allows
    // between polls.
    if (windowManager_->state() != QProcess::Running)
        return false;
    const Connection c = connectTo(display_);
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    const xcb_atom_t check = atom(c.get(), "_NET_SUPPORTING_WM_CHECK");
    const auto child = windowProperty(c.get(), root, check);
    if (!child)
        return false;
    // The root's property alone proves little, since a manager that has gone may leave it behind.
    // The window it names must still exist and carry its own id.
    const auto self = windowProperty(c.get(), *child, check);
    return self && *self == *child;
}

// openbox announces itself before its event loop runs, and a window mapped in
// between may stay unmapped for good. It serves once a probe window it was asked to
// map carries WM_STATE (set by the manager when it manages a window); the map
// request is repeated in case the first one was dropped.
bool XvfbSession::windowManagerServes()
{
    Connection c = connectTo(display_);
    if (!c)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const xcb_window_t probe = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t wmState = atom(c.get(), "WM_STATE");
    int polls = 0;
    const bool managed = waitUntil(
        [&] {
            // The map request goes out on polls 0, 10, 20 and so on, which at 20 ms or more per
            // poll is at most about five times a second.
            if (polls++ % 10 == 0) {
                xcb_map_window(c.get(), probe);
                xcb_flush(c.get());
            }
            // A length of 0 fetches no value: the reply's type alone tells whether WM_STATE
            // exists, and it is XCB_ATOM_NONE while it does not.
            Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
                c.get(), xcb_get_property(c.get(), 0, probe, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
            return state && state->type != XCB_ATOM_NONE;
        },
        options_.startTimeout);
    // Gone from the manager's list, and its connection kept open (see probe_).
    xcb_destroy_window(c.get(), probe);
    xcb_flush(c.get());
    const bool forgotten = waitUntilUnmanaged({probe}, options_.startTimeout);
    // release() passes the connection on without closing it, so the end of this function does not
    // disconnect. The shared pointer takes over, with the deleter that will.
    probe_ = std::shared_ptr<xcb_connection_t>(c.release(), xcb::DisconnectDeleter());
    return managed && forgotten;
}

QProcessEnvironment XvfbSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Programs that can speak Wayland might otherwise open their windows on the desktop of the
    // person running the tests.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
    // No session bus: the programs of one session meet through its runtime directory. The
    // address names a socket that does not exist rather than none, since without one the
    // D-Bus library launches a bus for the display by itself where dbus-launch is installed.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home_.filePath(QStringLiteral("runtime/no-session-bus")));
    return env;
}

QProcess *XvfbSession::start(const QString &programPath, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(programPath);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier([] { prepareChild(-1); });
    process->start();
    if (!process->waitForStarted(5000)) {
        fail(QStringLiteral("%1 did not start: %2").arg(programPath, process->errorString()));
        return nullptr;
    }
    // The vector holds pointers, so growing it moves those and not the processes. Pointers
    // returned earlier stay valid until stop() or stopServer() removes their process.
    children_.push_back(std::move(process));
    return children_.back().get();
}

// From here on hasWindowManager() is false, and the waits that depend on the manager's client list
// return at once.
void XvfbSession::stopWindowManager()
{
    if (windowManager_)
        endProcess(*windowManager_);
    windowManager_.reset();
}

void XvfbSession::stop(QProcess *process)
{
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == process) {
            // The windows must be looked up while the program runs: once it has ended, its process
            // id and the windows' properties are gone.
            const std::vector<std::uint32_t> windows = managedWindowsOf(process->processId());
            endProcess(**it);
            // This destroys the QProcess, so the caller's pointer is invalid afterwards. It also
            // invalidates the iterator, which is why the loop is left right after the wait. A
            // pointer that the session does not own matches nothing and is ignored.
            children_.erase(it);
            waitUntilUnmanaged(windows);
            return;
        }
    }
}

std::vector<std::uint32_t> XvfbSession::managedWindows() const
{
    std::vector<std::uint32_t> windows;
    const Connection c = connectTo(display_);
    if (!c || !windowManager_)
        return windows;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    // The limit of 4096 counts 32-bit units, hence window ids, while the value's length is in
    // bytes: 12 bytes are 3 ids. The ids are copied out because the reply is freed on return.
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c.get(), xcb_get_property(c.get(), 0, root, atom(c.get(), "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!list || list->format != 32)
        return windows;
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
    windows.assign(ids, ids + xcb_get_property_value_length(list.get()) / 4);
    return windows;
}

// Goes by _NET_WM_PID, which programs set on their own windows. A managed window without that
// property belongs to nobody here and is left out.
std::vector<std::uint32_t> XvfbSession::managedWindowsOf(qint64 pid) const
{
    std::vector<std::uint32_t> owned;
    const Connection c = connectTo(display_);
    if (!c)
        return owned;
    const xcb_atom_t pidAtom = atom(c.get(), "_NET_WM_PID");
    for (const std::uint32_t w : managedWindows()) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c.get(), xcb_get_property(c.get(), 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) == 4
            && *static_cast<const std::uint32_t *>(xcb_get_property_value(r.get())) == std::uint32_t(pid))
            owned.push_back(w);
    }
    return owned;
}

bool XvfbSession::waitUntilUnmanaged(const std::vector<std::uint32_t> &windows, std::chrono::milliseconds timeout)
{
    if (!windowManager_ || windows.empty())
        return true;
    const bool gone = waitUntil(
        [&] {
            // The list is read afresh at each poll, and the wait ends when none of the given ids
            // is left in it. Other windows may come and go meanwhile.
            const std::vector<std::uint32_t> managed = managedWindows();
            return std::none_of(windows.begin(), windows.end(), [&](std::uint32_t w) {
                return std::find(managed.begin(), managed.end(), w) != managed.end();
            });
        },
        timeout);
    if (!gone)
        fail(QStringLiteral("the window manager still manages windows that are gone"));
    return gone;
}

std::vector<std::uint32_t> XvfbSession::viewableWindows(const QString &wanted) const
{
    return titledWindows(wanted, nullptr);
}

std::vector<std::uint32_t> XvfbSession::titledWindows(const QString &wanted,
                                                      std::vector<std::uint32_t> *unmanaged) const
{
    std::vector<std::uint32_t> found;
    const Connection c = connectTo(display_);
    if (!c)
        return found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    collectTitled(c.get(), root, wanted, atom(c.get(), "_NET_WM_NAME"), atom(c.get(), "UTF8_STRING"), found, unmanaged);
    return found;
}

bool XvfbSession::listedOnceViewable(const std::vector<std::uint32_t> &windows,
                                     const std::vector<std::uint32_t> &unmanaged) const
{
    if (!windowManager_)
        return true;
    // A window is viewable a moment before the manager lists it among its clients,
    // where the scan looks for the game; override-redirect windows are never listed.
    const std::vector<std::uint32_t> managed = managedWindows();
    // With windows A and B, of which B is override-redirect, this is true as soon as the manager
    // lists A. For no windows at all it is true at once.
    return std::all_of(windows.begin(), windows.end(), [&](std::uint32_t w) {
        return std::find(unmanaged.begin(), unmanaged.end(), w) != unmanaged.end()
            || std::find(managed.begin(), managed.end(), w) != managed.end();
    });
}

std::optional<std::vector<std::uint32_t>> XvfbSession::waitForWindows(const QString &wanted, int count,
                                                                      std::chrono::milliseconds timeout)
{
    std::vector<std::uint32_t> windows;
    const bool appeared = waitUntil(
        [&] {
            std::vector<std::uint32_t> unmanaged;
            windows = titledWindows(wanted, &unmanaged);
            // The count must match exactly: with one window too many the wait goes on as well.
            // Both lists are filled anew at each poll, so the ids returned come from the poll that
            // succeeded.
            return int(windows.size()) == count && listedOnceViewable(windows, unmanaged);
        },
        timeout);
    if (!appeared) {
        // The number found is that of the last poll. If it equals the number expected, the windows
        // were there but the manager had not listed them all.
        fail(QStringLiteral("%1 window(s) titled \"%2\" expected on %3, %4 found")
                 .arg(count)
                 .arg(wanted, display_)
                 .arg(windows.size()));
        return std::nullopt;
    }
    return windows;
}

std::optional<std::uint32_t> XvfbSession::waitForWindow(const QString &wanted, std::chrono::milliseconds timeout)
{
    const auto windows = waitForWindows(wanted, 1, timeout);
    if (!windows)
        return std::nullopt;
    return windows->front();
}

// The condition is tested before the deadline, so it is asked at least once even with a timeout of
// 0, and once more after the last sleep. A call to it is not interrupted, so a slow one can
// overrun the timeout.
bool XvfbSession::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(20);
    }
}

bool XvfbSession::xdotool(const QStringList &arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    // A program that could not be started, ran longer than 15 seconds, crashed or returned another
    // status gives false. error() is not set, so the test has to report the failure itself.
    return tool.waitForFinished(15000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

const std::vector<XvfbSession::LockState> &XvfbSession::lockStates()
{
    // X reserves a modifier bit for CapsLock but none for NumLock, which common keymaps place on
    // Mod2. The first entry has no key, so its null pointer must be checked before use.
    static const std::vector<LockState> states{
        {"no lock", nullptr, 0},
        {"NumLock on", "Num_Lock", XCB_MOD_MASK_2},
        {"CapsLock on", "Caps_Lock", XCB_MOD_MASK_LOCK},
    };
    return states;
}

std::uint16_t XvfbSession::modifierState() const
{
    const Connection c(xcb_connect(display_.toLocal8Bit().constData(), nullptr));
    if (!c || xcb_connection_has_error(c.get()))
        return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    // The pointer query also returns the modifier state, and its mask includes pressed mouse
    // buttons. Test single bits with &: with both locks on, the mask holds 0x10 and 0x02, together
    // 0x12.
    const auto reply = xcb::wait(c.get(), xcb_query_pointer_reply, xcb_query_pointer(c.get(), root));
    return reply ? reply->mask : 0;
}
