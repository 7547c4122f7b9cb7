// The program in Wayland sessions, as a player runs it there: a compositor on its
// headless backend with XWayland (wlroots' sway, GNOME's mutter, KDE's kwin_wayland), a
// runtime directory and a session bus of its own, the stand-in game as an XWayland client
// (as Wine and Proton games are) and maple-hunt started with both WAYLAND_DISPLAY and
// DISPLAY set. sway refuses to run as root, so as root its session and everything in it
// run as the unprivileged user "nobody".

#include "card_renders.h"
#include "ui/texts.h"
#include "xvfb_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <ostream>

using namespace std::chrono_literals;

namespace {

using cardrenders::difference;
using cardrenders::Renders;

// The unprivileged user a root test runs the session as.
constexpr uid_t sessionUser = 65534;
constexpr double maxDifference = 25.0;

enum class Compositor { Sway, Mutter, KWin };

// The Debian package that brings the compositor.
const char *package(Compositor compositor)
{
    switch (compositor) {
    case Compositor::Sway:
        return "sway";
    case Compositor::Mutter:
        return "mutter";
    case Compositor::KWin:
        return "kwin-wayland";
    }
    return "";
}

void PrintTo(Compositor compositor, std::ostream *os)
{
    *os << package(compositor);
}

// One compositor's session with its bus, and the programs started in it.
class WaylandSession {
public:
    explicit WaylandSession(Compositor compositor)
        : compositor_(compositor)
        , asOtherUser_(compositor == Compositor::Sway && ::geteuid() == 0)
    {
    }

    // The first program the session needs that is not installed, if any.
    static QString missing(Compositor compositor)
    {
        QStringList needed{QStringLiteral("Xwayland"), QStringLiteral("dbus-daemon"), QStringLiteral("dbus-send"),
                           QStringLiteral("xdotool"), QStringLiteral("xwininfo")};
        if (compositor == Compositor::Sway)
            needed << QStringLiteral("sway") << QStringLiteral("swaymsg");
        else if (compositor == Compositor::Mutter)
            needed << QStringLiteral("mutter");
        else
            needed << QStringLiteral("kwin_wayland");
        if (compositor == Compositor::Sway && ::geteuid() == 0)
            needed << QStringLiteral("setpriv");
        for (const QString &program : needed) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                return program;
        }
        return {};
    }

    ~WaylandSession()
    {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it)
            end(**it);
        if (compositorProcess_)
            end(*compositorProcess_);
        if (bus_)
            end(*bus_);
    }

    bool start(QString *error)
    {
        const QDir root(dir_.path());
        // The session's user reaches its directories through this one.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        runtime_ = root.filePath(QStringLiteral("runtime"));
        for (const QString &name : {QStringLiteral("runtime"), QStringLiteral("config"), QStringLiteral("shots")}) {
            root.mkdir(name);
            const QByteArray path = QFile::encodeName(root.filePath(name));
            ::chmod(path.constData(), 0700);
            if (asOtherUser_ && ::chown(path.constData(), sessionUser, sessionUser) != 0) {
                *error = QStringLiteral("cannot give %1 to the session's user").arg(root.filePath(name));
                return false;
            }
        }
        env_.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env_.insert(QStringLiteral("HOME"), runtime_);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("MAPLE_HUNT_RESOURCES"), QStringLiteral(MAPLE_HUNT_BIN_DIR "/resources"));
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                env_.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }

        // The session bus.
        const QString busAddress = QStringLiteral("unix:path=%1/bus").arg(runtime_);
        bus_ = launch(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + busAddress}, env_);
        if (!bus_
            || !XvfbSession::waitUntil([&] { return QFileInfo::exists(runtime_ + QStringLiteral("/bus")); }, 10s)) {
            *error = QStringLiteral("the session bus did not start");
            return false;
        }
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);

        switch (compositor_) {
        case Compositor::Sway:
            return startSway(error);
        case Compositor::Mutter:
            return startMutter(error);
        case Compositor::KWin:
            return startKWin(error);
        }
        return false;
    }

    const QProcessEnvironment &environment() const { return env_; }
    QString runtimeDir() const { return runtime_; }
    QString shot(const QString &name) const { return QDir(dir_.path()).filePath(QStringLiteral("shots/") + name); }

    // Starts a program in the session, as its user; the session ends it.
    QProcess *start(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &extra = QProcessEnvironment())
    {
        QProcessEnvironment env = env_;
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        std::unique_ptr<QProcess> process = launch(program, arguments, env);
        if (!process)
            return nullptr;
        children_.push_back(std::move(process));
        return children_.back().get();
    }

    struct Ran {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs a program in the session to its end.
    Ran run(const QString &program, const QStringList &arguments)
    {
        Ran ran;
        std::unique_ptr<QProcess> process = launch(program, arguments, env_);
        if (!process)
            return ran;
        if (!process->waitForFinished(20000)) {
            end(*process);
            return ran;
        }
        ran.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        ran.out = process->readAllStandardOutput();
        ran.err = process->readAllStandardError();
        return ran;
    }

    void stop(QProcess *process) { end(*process); }

private:
    bool startSway(QString *error)
    {
        // sway, headless, with XWayland at once; it tells its X display to a file.
        const QDir root(dir_.path());
        const QString config = root.filePath(QStringLiteral("sway.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        file.write(
            QStringLiteral("xwayland force\n"
                           "output HEADLESS-1 resolution 1600x900\n"
                           "exec sh -c 'printf %s \"$DISPLAY\" > %1/display.new && mv %1/display.new %1/display'\n")
                .arg(runtime_)
                .toUtf8());
        file.close();
        ::chmod(QFile::encodeName(config).constData(), 0644);
        QProcessEnvironment swayEnv = env_;
        swayEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        swayEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        swayEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        compositorProcess_ = launch(QStringLiteral("sway"), {QStringLiteral("-c"), config}, swayEnv);
        QString display;
        const bool ready = compositorProcess_
            && XvfbSession::waitUntil(
                               [&] {
                                   QFile shown(runtime_ + QStringLiteral("/display"));
                                   if (!shown.open(QIODevice::ReadOnly))
                                       return false;
                                   display = QString::fromUtf8(shown.readAll()).trimmed();
                                   return !display.isEmpty();
                               },
                               30s);
        if (!ready) {
            *error = QStringLiteral("sway did not start with XWayland: ")
                + QString::fromUtf8(compositorProcess_ ? compositorProcess_->readAllStandardError().right(2000)
                                                       : QByteArray());
            return false;
        }
        env_.insert(QStringLiteral("DISPLAY"), display);
        for (const QFileInfo &entry : QDir(runtime_).entryInfoList(QDir::System | QDir::Files)) {
            if (entry.fileName().startsWith(QStringLiteral("wayland-")) && !entry.fileName().endsWith(u".lock"))
                env_.insert(QStringLiteral("WAYLAND_DISPLAY"), entry.fileName());
            if (entry.fileName().startsWith(QStringLiteral("sway-ipc.")))
                env_.insert(QStringLiteral("SWAYSOCK"), entry.filePath());
        }
        if (!env_.contains(QStringLiteral("WAYLAND_DISPLAY")) || !env_.contains(QStringLiteral("SWAYSOCK"))) {
            *error = QStringLiteral("sway's sockets are missing from its runtime directory");
            return false;
        }
        return true;
    }

    // mutter, headless with a virtual monitor. It names its X display on standard error
    // and keeps the display's key in the runtime directory.
    bool startMutter(QString *error)
    {
        compositorProcess_
            = launch(QStringLiteral("mutter"),
                     {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--virtual-monitor"),
                      QStringLiteral("1600x900"), QStringLiteral("--wayland-display"), QStringLiteral("wayland-test")},
                     env_);
        static const QRegularExpression named(QStringLiteral(R"(Using public X11 display (:\d+))"));
        QByteArray said;
        QString display;
        const bool ready = compositorProcess_
            && XvfbSession::waitUntil(
                               [&] {
                                   said += compositorProcess_->readAllStandardError();
                                   const QRegularExpressionMatch match = named.match(QString::fromUtf8(said));
                                   if (match.hasMatch())
                                       display = match.captured(1);
                                   return !display.isEmpty();
                               },
                               30s);
        const QStringList keys
            = QDir(runtime_).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
        if (!ready || keys.isEmpty()) {
            *error = QStringLiteral("mutter did not start with XWayland: ") + QString::fromUtf8(said.right(2000));
            return false;
        }
        env_.insert(QStringLiteral("DISPLAY"), display);
        env_.insert(QStringLiteral("XAUTHORITY"), QDir(runtime_).filePath(keys.first()));
        env_.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        return true;
    }

    // kwin_wayland on its virtual backend with a rootless XWayland. Debian's package gives
    // the binary a file capability (cap_sys_resource, for raising its open-file limit);
    // where that capability is outside the bounding set, as in containers, the kernel
    // refuses to run the binary at all ("Operation not permitted"), for root and for any
    // other user. The session runs a copy instead: the same program without the
    // capability, which keeps the default open-file limit (ample for a few clients), as
    // kwin does wherever the package's setcap fails. kwin's own platform plugin loads
    // only in a program named kwin_wayland, so the copy keeps the name. kwin hands its X
    // display to the programs it starts; the first one writes it down.
    bool startKWin(QString *error)
    {
        const QDir root(dir_.path());
        root.mkdir(QStringLiteral("bin"));
        const QString kwin = root.filePath(QStringLiteral("bin/kwin_wayland"));
        if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), kwin)) {
            *error = QStringLiteral("cannot copy kwin_wayland to %1").arg(kwin);
            return false;
        }
        // A copy made by root keeps the capability, one made by another user does not; and
        // only root may remove it (another user's removexattr fails even where there is
        // nothing to remove).
        const QByteArray path = QFile::encodeName(kwin);
        const bool capable = ::getxattr(path.constData(), "security.capability", nullptr, 0) >= 0;
        if (capable && ::removexattr(path.constData(), "security.capability") != 0) {
            *error = QStringLiteral("cannot drop the file capability of %1").arg(kwin);
            return false;
        }
        ::chmod(path.constData(), 0755);

        const QString tell = QStringLiteral("sh -c 'printf \"%s\\n%s\\n\" \"$DISPLAY\" \"$XAUTHORITY\" > "
                                            "%1/display.new && mv %1/display.new %1/display'")
                                 .arg(runtime_);
        compositorProcess_ = launch(kwin,
                                    {QStringLiteral("--virtual"), QStringLiteral("--xwayland"),
                                     QStringLiteral("--width"), QStringLiteral("1600"), QStringLiteral("--height"),
                                     QStringLiteral("900"), QStringLiteral("--socket"), QStringLiteral("wayland-test"),
                                     QStringLiteral("--no-lockscreen"), QStringLiteral("--"), tell},
                                    env_);
        QStringList shown;
        const bool ready = compositorProcess_
            && XvfbSession::waitUntil(
                               [&] {
                                   QFile file(runtime_ + QStringLiteral("/display"));
                                   if (!file.open(QIODevice::ReadOnly))
                                       return false;
                                   shown = QString::fromUtf8(file.readAll()).split(u'\n');
                                   return !shown.first().isEmpty();
                               },
                               60s);
        if (!ready) {
            *error = QStringLiteral("kwin_wayland did not start with XWayland: ")
                + QString::fromUtf8(compositorProcess_ ? compositorProcess_->readAllStandardError().right(2000)
                                                       : QByteArray());
            return false;
        }
        env_.insert(QStringLiteral("DISPLAY"), shown.first());
        if (shown.size() > 1 && !shown.at(1).isEmpty())
            env_.insert(QStringLiteral("XAUTHORITY"), shown.at(1));
        env_.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        return true;
    }

    std::unique_ptr<QProcess> launch(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &env)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        if (asOtherUser_) {
            process->start(QStringLiteral("setpriv"),
                           QStringList{QStringLiteral("--reuid=%1").arg(sessionUser),
                                       QStringLiteral("--regid=%1").arg(sessionUser), QStringLiteral("--clear-groups"),
                                       QStringLiteral("--"), program}
                               + arguments);
        } else {
            process->start(program, arguments);
        }
        if (!process->waitForStarted(10000))
            return nullptr;
        return process;
    }

    static void end(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    const Compositor compositor_;
    const bool asOtherUser_;
    QTemporaryDir dir_;
    QString runtime_;
    QProcessEnvironment env_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> compositorProcess_;
    std::vector<std::unique_ptr<QProcess>> children_;
};

class WaylandSessionTest : public ::testing::Test {
protected:
    explicit WaylandSessionTest(Compositor compositor)
        : compositor(compositor)
        , session(compositor)
    {
    }

    void SetUp() override
    {
        if (const QString program = WaylandSession::missing(compositor); !program.isEmpty())
            GTEST_SKIP() << program.toStdString() << " is not installed (Debian packages " << package(compositor)
                         << ", xwayland, dbus, xdotool, x11-utils)";
        ASSERT_TRUE(renders.ok());
        ASSERT_NO_FATAL_FAILURE(renderCandidates());
        QString error;
        ASSERT_TRUE(session.start(&error)) << error.toStdString();
    }

    // The program's card window (360 × 120) and whether it is viewable, from XWayland.
    struct Card {
        QString id;
        bool viewable = false;
    };
    std::optional<Card> card()
    {
        const WaylandSession::Ran tree
            = session.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        static const QRegularExpression line(
            QStringLiteral(R"((0x[0-9a-f]+) "maple-hunt": \("maple-hunt" "maple-hunt"\)\s+360x120\+)"));
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(tree.out));
        if (!match.hasMatch())
            return std::nullopt;
        const WaylandSession::Ran info
            = session.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)});
        return Card{match.captured(1), info.out.contains("Map State: IsViewable")};
    }
    bool cardViewable(bool viewable)
    {
        return XvfbSession::waitUntil(
            [&] {
                const std::optional<Card> found = card();
                return found && found->viewable == viewable;
            },
            15s);
    }

    // The cards the program may show here: they differ only in a line or two, so a grab
    // counts as one of them when it is nearer to it than to any other.
    void renderCandidates()
    {
        candidates = {
            {QStringLiteral("275"), renders.card(275)},
            {QStringLiteral("minimised"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::Minimised)},
            {QStringLiteral("no window"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::WaitingForWindow)},
            {QStringLiteral("hidden"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::Hidden)},
        };
        for (const auto &[name, render] : candidates) {
            if (name != QStringLiteral("275")) {
                ASSERT_GT(difference(candidates.at(QStringLiteral("275")), render), 0.0) << name.toStdString();
            }
        }
    }

    // Waits until the card window shows the candidate `expected`.
    bool cardShows(const QString &expected)
    {
        int n = 0;
        return XvfbSession::waitUntil(
            [&] {
                const std::optional<Card> found = card();
                if (!found || !found->viewable)
                    return false;
                const QString file = session.shot(QStringLiteral("card-%1.png").arg(++n));
                const WaylandSession::Ran grab = session.run(XvfbSession::program(QStringLiteral("maple-screenshot")),
                                                             {file, QStringLiteral("--window"), found->id});
                if (grab.status != 0)
                    return false;
                const QImage shot = QImage(file).convertToFormat(QImage::Format_ARGB32);
                QString best;
                double bestDifference = 1e9;
                for (const auto &[name, render] : candidates) {
                    if (shot.size() != render.size())
                        continue;
                    if (const double d = difference(shot, render); d < bestDifference) {
                        best = name;
                        bestDifference = d;
                    }
                }
                lastSeen = best.isEmpty() ? QStringLiteral("a grab of %1 × %2").arg(shot.width()).arg(shot.height())
                                          : QStringLiteral("%1 (%2)").arg(best).arg(bestDifference, 0, 'f', 1);
                return best == expected && bestDifference < maxDifference;
            },
            30s);
    }

    // The stand-in game at level 275 as an XWayland client; its window's id.
    QString startGame()
    {
        QProcessEnvironment x11Client;
        x11Client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        game = session.start(XvfbSession::program(QStringLiteral("maple-standin")),
                             {QStringLiteral("--level"), QStringLiteral("275")}, x11Client);
        QString id;
        if (game) {
            XvfbSession::waitUntil(
                [&] {
                    // The game's own window, not Qt's helper windows of the same name.
                    const WaylandSession::Ran tree
                        = session.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
                    static const QRegularExpression line(
                        QStringLiteral(R"((0x[0-9a-f]+) "MapleStory": \("maple-standin" "MapleStory"\))"));
                    const QRegularExpressionMatch match = line.match(QString::fromUtf8(tree.out));
                    id = match.hasMatch() ? match.captured(1) : QString();
                    return !id.isEmpty();
                },
                20s);
        }
        return id;
    }

    // maple-hunt as a launcher in this session starts it: no platform chosen for it.
    QProcess *startProgram() { return session.start(XvfbSession::program(QStringLiteral("maple-hunt")), {}); }

    // Ctrl+F8 hides and shows the display (the game has the focus).
    void expectTheHotkeyWorks()
    {
        ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+F8")}).status, 0);
        EXPECT_TRUE(cardViewable(false)) << "Ctrl+F8 hides the display";
        ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+F8")}).status, 0);
        EXPECT_TRUE(cardViewable(true)) << "and shows it again";
    }

    // A second start finds the first over the session bus, says so and ends.
    void expectASecondStartHandsOver(QProcess *program)
    {
        const WaylandSession::Ran second = session.run(XvfbSession::program(QStringLiteral("maple-hunt")), {});
        EXPECT_EQ(second.status, 0) << second.err.constData();
        EXPECT_EQ(second.err, QByteArray("maple-hunt: already running; brought its display to the front\n"));
        // The running one holds its name on the session's bus.
        const WaylandSession::Ran owner = session.run(
            QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:app.wendrel.MapleHunt")});
        EXPECT_EQ(owner.status, 0) << owner.err.constData();
        EXPECT_TRUE(owner.out.contains("boolean true")) << owner.out.constData();
        EXPECT_EQ(program->state(), QProcess::Running);
    }

    void expectQuit(QProcess *program)
    {
        EXPECT_EQ(session.run(XvfbSession::program(QStringLiteral("maple-hunt")), {QStringLiteral("--quit")}).status,
                  0);
        ASSERT_TRUE(program->waitForFinished(15000));
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().constData();
    }

    const Compositor compositor;
    Renders renders;
    WaylandSession session;
    QProcess *game = nullptr;
    std::map<QString, QImage> candidates;
    QString lastSeen;
};

class SwaySessionTest : public WaylandSessionTest {
protected:
    SwaySessionTest()
        : WaylandSessionTest(Compositor::Sway)
    {
    }
};

// The compositors that minimise windows: GNOME's and KDE's.
class MinimisingSessionTest : public WaylandSessionTest, public ::testing::WithParamInterface<Compositor> {
protected:
    MinimisingSessionTest()
        : WaylandSessionTest(GetParam())
    {
    }
};

} // namespace

// The level read from the XWayland game and shown on the card; the hotkey while the game
// has the focus; one instance over the session bus; the display away with the closed
// game and back on demand. (sway has no minimised windows: there is no minimised cue to
// see here.)
TEST_F(SwaySessionTest, ReadsTheXWaylandGameAndAnswersTheHotkeyAndASecondStart)
{
    ASSERT_FALSE(startGame().isEmpty()) << "the stand-in game did not appear on XWayland";
    QProcess *program = startProgram();
    ASSERT_TRUE(program);
    EXPECT_TRUE(cardShows(QStringLiteral("275")))
        << "last seen " << lastSeen.toStdString() << "; " << program->readAllStandardError().constData();

    ASSERT_EQ(session.run(QStringLiteral("swaymsg"), {QStringLiteral("[title=\"^MapleStory$\"] focus")}).status, 0);
    expectTheHotkeyWorks();
    expectASecondStartHandsOver(program);

    // The game closed: the display goes with it; --toggle shows it again, saying why.
    session.stop(game);
    EXPECT_TRUE(cardViewable(false)) << "the display goes away with the game";
    EXPECT_EQ(session.run(XvfbSession::program(QStringLiteral("maple-hunt")), {QStringLiteral("--toggle")}).status, 0);
    EXPECT_TRUE(cardShows(QStringLiteral("no window"))) << "last seen " << lastSeen.toStdString();
    expectQuit(program);
}

// The same under GNOME's and KDE's compositors, where the game can be minimised: with the
// display kept while the game is away, the card says the game is minimised, and reads the
// level again once the game is back. (mutter keeps a minimised XWayland window mapped and
// marks it hidden; kwin unmaps it and marks it iconic.)
TEST_P(MinimisingSessionTest, ReadsTheXWaylandGameShowsTheMinimisedCueAndAnswersTheHotkeyAndASecondStart)
{
    const QString settings = QDir(session.environment().value(QStringLiteral("XDG_CONFIG_HOME")))
                                 .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nhideWithGame=false\n");
    file.close();

    const QString gameWindow = startGame();
    ASSERT_FALSE(gameWindow.isEmpty()) << "the stand-in game did not appear on XWayland";
    QProcess *program = startProgram();
    ASSERT_TRUE(program);
    EXPECT_TRUE(cardShows(QStringLiteral("275")))
        << "last seen " << lastSeen.toStdString() << "; " << program->readAllStandardError().constData();

    ASSERT_EQ(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), gameWindow})
            .status,
        0);
    expectTheHotkeyWorks();

    ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), gameWindow}).status, 0);
    EXPECT_TRUE(cardShows(QStringLiteral("minimised"))) << "last seen " << lastSeen.toStdString();
    ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), gameWindow}).status, 0);
    EXPECT_TRUE(cardShows(QStringLiteral("275"))) << "last seen " << lastSeen.toStdString();

    expectASecondStartHandsOver(program);
    expectQuit(program);
}

INSTANTIATE_TEST_SUITE_P(, MinimisingSessionTest, ::testing::Values(Compositor::Mutter, Compositor::KWin),
                         [](const ::testing::TestParamInfo<Compositor> &info) {
                             return std::string(info.param == Compositor::Mutter ? "Mutter" : "KWin");
                         });
