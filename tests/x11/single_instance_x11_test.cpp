// One maple-hunt per session, on a private X server: a second start hands over and
// ends, --toggle and --quit drive the running one, and a killed instance leaves nothing
// that blocks the next start. Each case runs over a private session bus, over the socket
// in the session's runtime directory when no bus can be reached, and with no bus address
// set where dbus-launch is installed, as on most desktops: there the D-Bus library may
// launch a bus for the display by itself, and the starts still meet.

#include "platform/x11/hotkey.h"
#include "xvfb_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using platform::X11Hotkey;

using namespace std::chrono_literals;

namespace {

const QString program = QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt");

enum class Channel { Socket, Bus, AutoLaunchedBus };

// A session bus of its own for one test: dbus-daemon, ended with the test.
class PrivateBus {
public:
    bool start()
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000))
            return false;
        while (!daemon_.canReadLine()) {
            if (!daemon_.waitForReadyRead(5000))
                return false;
        }
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        return !address_.isEmpty();
    }
    ~PrivateBus()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished();
            }
        }
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

class ProgramOnX11 : public ::testing::Test {
protected:
    void start(Channel channel)
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = {1280, 800}, .windowManager = false});
        ASSERT_TRUE(x11->ok()) << x11->error();
        env = x11->environment();
        env.insert(QStringLiteral("MAPLE_HUNT_RESOURCES"), QStringLiteral(MAPLE_HUNT_BIN_DIR "/resources"));
        if (channel == Channel::Socket) {
            // A bus address where no bus listens: the instances meet over the socket.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=")
                           + QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("no-bus")));
        }
        if (channel == Channel::Bus) {
            if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
                GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
            bus = std::make_unique<PrivateBus>();
            ASSERT_TRUE(bus->start()) << "dbus-daemon did not start";
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        }
        if (channel == Channel::AutoLaunchedBus) {
            if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
                GTEST_SKIP() << "dbus-launch is not installed (Debian package dbus-x11): no bus is launched by itself";
            // dbus-launch notes a bus it launches under $HOME/.dbus: a home of the test's own.
            ASSERT_TRUE(home.isValid());
            env.insert(QStringLiteral("HOME"), home.path());
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }
    }

    void TearDown() override
    {
        for (auto &process : running) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Starts the program to keep running; its standard error is kept for reading.
    QProcess *launch(const QStringList &arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(program, arguments);
        if (!process->waitForStarted(5000))
            return nullptr;
        running.push_back(std::move(process));
        return running.back().get();
    }

    struct Run {
        int status = -1;
        QByteArray err;
    };
    // Runs the program to its end.
    Run run(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Run result;
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "maple-hunt " << arguments.join(u' ').toStdString() << " did not end";
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.err = process.readAllStandardError();
        return result;
    }

    // The display's handle and card, on screen.
    bool shown(std::chrono::milliseconds timeout = 15s)
    {
        return XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() == 2; },
                                      timeout);
    }
    bool hidden(std::chrono::milliseconds timeout = 15s)
    {
        return XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).empty(); },
                                      timeout);
    }

    std::unique_ptr<XvfbSession> x11;
    std::unique_ptr<PrivateBus> bus;
    QTemporaryDir home; // HOME of the programs where a bus may be launched by itself
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> running;
};

class SingleInstanceX11 : public ProgramOnX11, public ::testing::WithParamInterface<Channel> {
protected:
    void SetUp() override { start(GetParam()); }
};

class HotkeyOfTheProgram : public ProgramOnX11 {
protected:
    void SetUp() override { start(Channel::Socket); }
};

std::string channelName(const ::testing::TestParamInfo<Channel> &info)
{
    switch (info.param) {
    case Channel::Socket:
        return "RuntimeSocket";
    case Channel::Bus:
        return "SessionBus";
    case Channel::AutoLaunchedBus:
        return "AutoLaunchedBus";
    }
    return "";
}

} // namespace

TEST_P(SingleInstanceX11, ASecondStartShowsTheFirstAndTogglesAndQuitDriveIt)
{
    QProcess *first = launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(shown()) << first->readAllStandardError().constData();
    if (GetParam() == Channel::AutoLaunchedBus) {
        // Whatever bus the D-Bus library launched meanwhile, the starts meet over the socket.
        EXPECT_TRUE(QFile::exists(
            QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("maple-hunt.socket"))));
    }
    if (GetParam() == Channel::Bus) {
        // Over the bus, under its well-known name, and over the socket for starts without the bus.
        const QDBusConnection probe = QDBusConnection::connectToBus(bus->address(), QStringLiteral("probe"));
        ASSERT_TRUE(probe.isConnected());
        EXPECT_TRUE(probe.interface()->isServiceRegistered(QStringLiteral("app.wendrel.MapleHunt")).value());
        EXPECT_TRUE(QFile::exists(
            QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("maple-hunt.socket"))));
    }

    // --toggle hides the running display and shows it again; nothing new starts.
    const Run hide = run({QStringLiteral("--toggle")});
    EXPECT_EQ(hide.status, 0) << hide.err.constData();
    EXPECT_EQ(hide.err, QByteArray()) << "--toggle, run from a shortcut, says nothing";
    EXPECT_TRUE(hidden());
    const Run back = run({QStringLiteral("--toggle")});
    EXPECT_EQ(back.status, 0) << back.err.constData();
    EXPECT_TRUE(shown());

    // A second start while the display is hidden: it ends with 0 and the first shows itself.
    ASSERT_EQ(run({QStringLiteral("--toggle")}).status, 0);
    ASSERT_TRUE(hidden());
    const Run second = run({});
    EXPECT_EQ(second.status, 0) << second.err.constData();
    // One line says what became of the start.
    EXPECT_EQ(second.err, QByteArray("maple-hunt: already running; brought its display to the front\n"));
    EXPECT_TRUE(shown()) << "the running instance shows its display";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(x11->viewableWindows(QStringLiteral("maple-hunt")).size(), 2u) << "no second display";

    // A second start while it is shown changes nothing.
    EXPECT_EQ(run({}).status, 0);
    EXPECT_TRUE(shown());

    // --quit ends the running one in order, with status 0.
    const Run quit = run({QStringLiteral("--quit")});
    EXPECT_EQ(quit.status, 0) << quit.err.constData();
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // With nothing running, --quit says so; --toggle starts the program.
    const Run nobody = run({QStringLiteral("--quit")});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_TRUE(nobody.err.contains("no maple-hunt runs")) << nobody.err.constData();
    QProcess *started = launch({QStringLiteral("--toggle")});
    ASSERT_TRUE(started);
    EXPECT_TRUE(shown());
    EXPECT_EQ(run({QStringLiteral("--quit")}).status, 0);
    EXPECT_TRUE(started->waitForFinished(10000));
}

TEST_P(SingleInstanceX11, AKilledInstanceDoesNotBlockTheNextStart)
{
    QProcess *first = launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(shown());
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(10000));
    const QString socket
        = QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("maple-hunt.socket"));
    if (GetParam() != Channel::Bus) {
        ASSERT_TRUE(QFile::exists(socket)) << "the killed instance left its socket behind";
    }
    ASSERT_TRUE(hidden());

    QProcess *next = launch();
    ASSERT_TRUE(next);
    EXPECT_TRUE(shown()) << next->readAllStandardError().constData();
    EXPECT_FALSE(next->waitForFinished(1000)) << "the new start is the instance now";
    EXPECT_EQ(run({QStringLiteral("--quit")}).status, 0);
    ASSERT_TRUE(next->waitForFinished(10000));
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket)) << "an instance that ends in order removes its socket";
}

// Ctrl+F8 held by another client: the program says which key and why on standard
// error, once, and keeps running; a key set under "hotkey" is grabbed instead of Ctrl+F8.
TEST_F(HotkeyOfTheProgram, AHotkeyHeldElsewhereIsReportedAndAnotherCanBeSet)
{
    X11Hotkey holder(
        QKeyCombination(Qt::ControlModifier, Qt::Key_F8), [] {}, x11->display().toLocal8Bit());
    ASSERT_TRUE(holder.registered());

    QProcess *refused = launch();
    ASSERT_TRUE(refused);
    ASSERT_TRUE(shown());
    EXPECT_EQ(run({QStringLiteral("--quit")}).status, 0);
    ASSERT_TRUE(refused->waitForFinished(10000));
    const QList<QByteArray> lines = refused->readAllStandardError().split('\n');
    const auto reported = std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) {
        return line.contains("cannot use the hotkey Ctrl+F8: another program holds it (BadAccess)");
    });
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QByteArray &line) {
        return line.contains("maple-hunt --toggle");
    })) << "the message names the command a desktop shortcut can run";

    // The key from the settings: Alt+F9 hides and restores the display.
    const QString settings = QDir(env.value(QStringLiteral("XDG_CONFIG_HOME"))).filePath(QStringLiteral("maple-hunt"));
    QDir().mkpath(settings);
    QFile file(QDir(settings).filePath(QStringLiteral("maple-hunt.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nhotkey=Alt+F9\n");
    file.close();
    QProcess *chosen = launch();
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("alt+F9")}));
    EXPECT_TRUE(hidden());
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("alt+F9")}));
    EXPECT_TRUE(shown());
    EXPECT_EQ(run({QStringLiteral("--quit")}).status, 0);
    ASSERT_TRUE(chosen->waitForFinished(10000));
    EXPECT_FALSE(chosen->readAllStandardError().contains("hotkey")) << "Alt+F9 was free";
}

// A key without Ctrl, Alt or Super would be taken from the game too: refused with one
// line, and the default Ctrl+F8 grabbed in its place; Space reaches other programs.
TEST_F(HotkeyOfTheProgram, AKeyWithoutAModifierIsRefusedAndTheDefaultUsed)
{
    const QString settings = QDir(env.value(QStringLiteral("XDG_CONFIG_HOME"))).filePath(QStringLiteral("maple-hunt"));
    QDir().mkpath(settings);
    QFile file(QDir(settings).filePath(QStringLiteral("maple-hunt.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nhotkey=Space\n");
    file.close();

    QProcess *program = launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(shown());
    {
        // The key is free for another client: nobody holds it.
        X11Hotkey space(
            QKeyCombination(Qt::Key_Space), [] {}, x11->display().toLocal8Bit());
        EXPECT_TRUE(space.registered()) << "the program grabbed Space";
    }
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F8")}));
    EXPECT_TRUE(hidden()) << "Ctrl+F8 in its place";
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F8")}));
    EXPECT_TRUE(shown());
    EXPECT_EQ(run({QStringLiteral("--quit")}).status, 0);
    ASSERT_TRUE(program->waitForFinished(10000));
    const QList<QByteArray> lines = program->readAllStandardError().split('\n');
    const auto refused = std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) {
        return line.contains("\"Space\" has no Ctrl, Alt or Super") && line.contains("using Ctrl+F8");
    });
    EXPECT_EQ(refused, 1) << lines.join('\n').constData();
}

INSTANTIATE_TEST_SUITE_P(Channels, SingleInstanceX11,
                         ::testing::Values(Channel::Socket, Channel::Bus, Channel::AutoLaunchedBus), channelName);
