#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A private X server for one test (or one benchmark), optionally with a window
// manager, and the programs the test starts on it.
//
//   MAPLE_SKIP_WITHOUT_XVFB();
//   XvfbSession x11({.windowManager = true});
//   ASSERT_TRUE(x11.ok()) << x11.error();
//   QProcess *game = x11.start(XvfbSession::program("maple-standin"), {"--level", "275"});
//   ASSERT_TRUE(x11.waitForWindow("MapleStory")) << x11.error();
//
// The server is `Xvfb -displayfd` on a display number it picks itself, so sessions of
// tests running in parallel never collide. Every process the session starts gets
// DISPLAY of this server, QT_QPA_PLATFORM=xcb (never the test's own offscreen
// platform), its own empty XDG_CONFIG_HOME and XDG_RUNTIME_DIR, a session bus address
// where no bus listens, and dies with the test process should the test crash. The destructor ends the started programs,
// the window manager and the server, in that order.
struct xcb_connection_t;

class XvfbSession {
public:
    struct Options {
        QSize screen{1920, 1080}; // the screen's size in pixels (depth 24)
        bool windowManager = true; // start openbox and wait until it manages the screen
        std::chrono::milliseconds startTimeout{15000};
        // Start on a display number of its own, picked at random from :100 up, rather
        // than on the lowest free one: servers that other tests start meanwhile take
        // the lowest free numbers, so this one is still free for restartServer().
        bool restartable = false;
    };

    XvfbSession();
    explicit XvfbSession(Options options);
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    // Whether the Xvfb program is installed (tests skip without it) and openbox.
    static bool xvfbInstalled();
    static bool windowManagerInstalled();
    // A program built by this project, from the build's bin directory.
    static QString program(const QString &name);

    // Whether the server (and the window manager, when asked for) runs; otherwise
    // error() says what went wrong (UTF-8, ready for a test's failure message).
    bool ok() const { return ok_; }
    std::string error() const { return error_.toStdString(); }

    // ":N", the display to pass as DISPLAY.
    QString display() const { return display_; }
    QSize screenSize() const { return options_.screen; }
    bool hasWindowManager() const { return windowManager_ != nullptr; }

    // The environment for programs on this server (see above).
    QProcessEnvironment environment() const;

    // Starts a program on this server. Its standard input stays open for writing; its
    // standard output is kept for reading and its standard error is forwarded to the
    // test's. The session owns the process and ends it at the latest when it ends
    // itself. Returns nullptr (and sets error()) when the program does not start.
    QProcess *start(const QString &program, const QStringList &arguments = {});
    // Ends one started program (SIGTERM, then SIGKILL after a grace period) and, with
    // a window manager, waits until the manager has let go of its windows.
    void stop(QProcess *process);

    // The windows the window manager manages (_NET_CLIENT_LIST); empty without one.
    std::vector<std::uint32_t> managedWindows() const;
    // Waits until the window manager no longer lists `windows` (at once without a
    // window manager). Call it after destroying windows and before the connection
    // that made them closes: the server hands the same ids to the next client, and a
    // manager still busy with an old window would take a new one for it.
    bool waitUntilUnmanaged(const std::vector<std::uint32_t> &windows,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Waits until `count` viewable windows titled `title` exist (at any depth of the
    // window tree, so both managed and unmanaged windows count) and, with a window
    // manager, until it lists each one it takes among its clients. Returns their ids,
    // or nothing on timeout (and sets error()).
    std::optional<std::vector<std::uint32_t>>
    waitForWindows(const QString &title, int count, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Shorthand for one window.
    std::optional<std::uint32_t> waitForWindow(const QString &title,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // The viewable windows titled `title` right now.
    std::vector<std::uint32_t> viewableWindows(const QString &title) const;

    // Ends the started programs, the window manager and the server, as when the X
    // server goes away under its clients; restartServer() starts the server again on
    // the same display (and the window manager, when the session has one); start the
    // session restartable so that the display is still free then. Programs are not
    // restarted. restartServer() returns ok().
    void stopServer();
    bool restartServer();
    // Ends the window manager alone; its windows stay on the server, unmanaged.
    void stopWindowManager();

    // Runs xdotool on this display; true when it ended with status 0.
    bool xdotool(const QStringList &arguments) const;

    // The lock states a key must work in: none, NumLock on, CapsLock on. Each names the
    // key that turns its lock on and off (xdotool's name; none for the first) and the
    // modifier bit the lock sets in modifierState().
    struct LockState {
        const char *what;
        const char *key;
        std::uint16_t bit;
    };
    static const std::vector<LockState> &lockStates();
    // The keyboard's modifier and lock bits as the server reports them now (0 when it
    // cannot be asked).
    std::uint16_t modifierState() const;

    // Polls `done` every 20 ms, letting Qt process events between polls, until it
    // answers true (returns true) or the timeout passes (returns false).
    static bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);

private:
    bool startServer();
    bool startWindowManager();
    bool windowManagerReady() const;
    bool windowManagerServes();
    std::vector<std::uint32_t> managedWindowsOf(qint64 pid) const;
    // The viewable windows titled `title`; `unmanaged`, when given, gets the
    // override-redirect ones among them.
    std::vector<std::uint32_t> titledWindows(const QString &title, std::vector<std::uint32_t> *unmanaged) const;
    // Whether the window manager, if one runs, lists each of `windows` but the unmanaged.
    bool listedOnceViewable(const std::vector<std::uint32_t> &windows,
                            const std::vector<std::uint32_t> &unmanaged) const;
    void fail(const QString &message);

    Options options_;
    bool ok_ = false;
    QString error_;
    QString display_;
    QTemporaryDir home_; // XDG_CONFIG_HOME and XDG_RUNTIME_DIR of the children
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> windowManager_;
    // The connection that probed the window manager, open for the session's life: the
    // server hands a closed connection's window ids to the next client, and a manager
    // still busy with the probe would take that client's first window for it.
    std::shared_ptr<xcb_connection_t> probe_;
    std::vector<std::unique_ptr<QProcess>> children_;
};

// Skips the current test when no Xvfb is installed; any other trouble starting the
// server is a failure, reported by ok()/error().
#define MAPLE_SKIP_WITHOUT_XVFB()                                                                                      \
    do {                                                                                                               \
        if (!XvfbSession::xvfbInstalled())                                                                             \
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); X11 test skipped";                           \
    } while (false)
