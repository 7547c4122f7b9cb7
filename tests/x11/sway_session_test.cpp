// The program in a wlroots Wayland session, as a player runs it there: sway on its
// headless backend with XWayland, a session bus of its own, the stand-in game as an
// XWayland client (as Wine and Proton games are) and maple-hunt started with both
// WAYLAND_DISPLAY and DISPLAY set. sway refuses to run as root, so as root the session
// and everything in it run as the unprivileged user "nobody".

#include "card_renders.h"
#include "texts.h"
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
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using cardrenders::difference;
using cardrenders::Renders;

// The unprivileged user a root test runs the session as.
constexpr uid_t sessionUser = 65534;
constexpr double maxDifference = 25.0;

// One sway session with its bus, and the programs started in it.
class SwaySession {
public:
    // The first program the session needs that is not installed, if any.
    static QString missing()
    {
        QStringList needed{QStringLiteral("sway"),        QStringLiteral("swaymsg"), QStringLiteral("Xwayland"),
                           QStringLiteral("dbus-daemon"), QStringLiteral("xdotool"), QStringLiteral("xwininfo")};
        if (::geteuid() == 0)
            needed << QStringLiteral("setpriv");
        for (const QString &program : needed) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                return program;
        }
        return {};
    }

    ~SwaySession()
    {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it)
            end(**it);
        if (sway_)
            end(*sway_);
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
            if (::geteuid() == 0 && ::chown(path.constData(), sessionUser, sessionUser) != 0) {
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

        // sway, headless, with XWayland at once; it tells its X display to a file.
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
        sway_ = launch(QStringLiteral("sway"), {QStringLiteral("-c"), config}, swayEnv);
        QString display;
        const bool ready = sway_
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
                + QString::fromUtf8(sway_ ? sway_->readAllStandardError().right(2000) : QByteArray());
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
    std::unique_ptr<QProcess> launch(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &env)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        if (::geteuid() == 0) {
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

    QTemporaryDir dir_;
    QString runtime_;
    QProcessEnvironment env_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> sway_;
    std::vector<std::unique_ptr<QProcess>> children_;
};

class SwaySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString program = SwaySession::missing(); !program.isEmpty())
            GTEST_SKIP() << program.toStdString()
                         << " is not installed (Debian packages sway, xwayland, dbus, xdotool, x11-utils)";
        ASSERT_TRUE(renders.ok());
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
        const SwaySession::Ran tree
            = session.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        static const QRegularExpression line(
            QStringLiteral(R"((0x[0-9a-f]+) "maple-hunt": \("maple-hunt" "maple-hunt"\)\s+360x120\+)"));
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(tree.out));
        if (!match.hasMatch())
            return std::nullopt;
        const SwaySession::Ran info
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

    // Waits until the card window shows `render`.
    bool cardShows(const QImage &render)
    {
        int n = 0;
        return XvfbSession::waitUntil(
            [&] {
                const std::optional<Card> found = card();
                if (!found || !found->viewable)
                    return false;
                const QString file = session.shot(QStringLiteral("card-%1.png").arg(++n));
                const SwaySession::Ran grab = session.run(XvfbSession::program(QStringLiteral("maple-screenshot")),
                                                          {file, QStringLiteral("--window"), found->id});
                if (grab.status != 0)
                    return false;
                const QImage shot = QImage(file).convertToFormat(QImage::Format_ARGB32);
                lastDifference = shot.size() == render.size() ? difference(shot, render) : -1;
                return lastDifference >= 0 && lastDifference < maxDifference;
            },
            30s);
    }

    Renders renders;
    SwaySession session;
    double lastDifference = -1;
};

} // namespace

// The level read from the XWayland game and shown on the card; the hotkey while the game
// has the focus; one instance over the session bus; the display away with the closed
// game and back on demand. (sway has no minimised windows: there is no minimised cue to
// see here.)
TEST_F(SwaySessionTest, ReadsTheXWaylandGameAndAnswersTheHotkeyAndASecondStart)
{
    QProcessEnvironment x11Client;
    x11Client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess *game = session.start(XvfbSession::program(QStringLiteral("maple-standin")),
                                   {QStringLiteral("--level"), QStringLiteral("275")}, x11Client);
    ASSERT_TRUE(game);
    ASSERT_TRUE(XvfbSession::waitUntil(
        [&] {
            return session
                       .run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^MapleStory$")})
                       .status
                == 0;
        },
        20s))
        << "the stand-in game did not appear on XWayland";

    // Started as from a launcher in this session: no platform chosen for it.
    QProcess *program = session.start(XvfbSession::program(QStringLiteral("maple-hunt")), {});
    ASSERT_TRUE(program);
    EXPECT_TRUE(cardShows(renders.card(275)))
        << "last difference " << lastDifference << "; " << program->readAllStandardError().constData();

    // The hotkey while the game has the focus.
    ASSERT_EQ(session.run(QStringLiteral("swaymsg"), {QStringLiteral("[title=\"^MapleStory$\"] focus")}).status, 0);
    ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+F8")}).status, 0);
    EXPECT_TRUE(cardViewable(false)) << "Ctrl+F8 hides the display";
    ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+F8")}).status, 0);
    EXPECT_TRUE(cardViewable(true)) << "and shows it again";

    // A second start finds the first over the session bus, says so and ends.
    const SwaySession::Ran second = session.run(XvfbSession::program(QStringLiteral("maple-hunt")), {});
    EXPECT_EQ(second.status, 0) << second.err.constData();
    EXPECT_EQ(second.err, QByteArray("maple-hunt: already running; brought its display to the front\n"));
    EXPECT_FALSE(QFile::exists(QDir(session.runtimeDir()).filePath(QStringLiteral("maple-hunt.socket"))))
        << "the bus, not the socket, carried the hand-over";
    EXPECT_EQ(program->state(), QProcess::Running);

    // The game closed: the display goes with it; --toggle shows it again, saying why.
    session.stop(game);
    EXPECT_TRUE(cardViewable(false)) << "the display goes away with the game";
    EXPECT_EQ(session.run(XvfbSession::program(QStringLiteral("maple-hunt")), {QStringLiteral("--toggle")}).status, 0);
    EXPECT_TRUE(cardShows(renders.card(275, std::nullopt, QString(), ScanReason::WaitingForWindow)))
        << "last difference " << lastDifference;

    EXPECT_EQ(session.run(XvfbSession::program(QStringLiteral("maple-hunt")), {QStringLiteral("--quit")}).status, 0);
    ASSERT_TRUE(program->waitForFinished(15000));
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().constData();
}
