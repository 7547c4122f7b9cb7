// One maple-hunt per session, kept up against what a session throws at it: a flood of
// connections to its socket, a session bus that comes, goes and comes back, and runtime
// directories, sockets and locks that cannot be used. The program runs headless
// (offscreen); each test has its own runtime and temporary directories, and a session
// bus only where the test starts one.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString program = QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt");
const QString busName = QStringLiteral("app.wendrel.MapleHunt");

// A session bus of its own at a fixed socket path, so that it can be stopped and started
// again where the program looks for it.
class PathBus {
public:
    explicit PathBus(QString path)
        : path_(std::move(path))
    {
    }
    ~PathBus() { stop(); }

    bool start()
    {
        QFile::remove(path_);
        daemon_ = std::make_unique<QProcess>();
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + path_});
        if (!daemon_->waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return daemon_->canReadLine() || daemon_->state() == QProcess::NotRunning; },
                               10000)
            && daemon_->canReadLine();
    }
    void stop()
    {
        if (daemon_ && daemon_->state() != QProcess::NotRunning) {
            daemon_->terminate();
            if (!daemon_->waitForFinished(5000)) {
                daemon_->kill();
                daemon_->waitForFinished();
            }
        }
        daemon_.reset();
    }
    QString address() const { return QStringLiteral("unix:path=") + path_; }

    // Whether the program holds its name on this bus now (asked over a connection of the test's own).
    bool nameHeld() const
    {
        static int probes = 0;
        const QString name = QStringLiteral("probe-%1").arg(++probes);
        bool held = false;
        {
            const QDBusConnection probe = QDBusConnection::connectToBus(address(), name);
            held = probe.isConnected() && probe.interface() && probe.interface()->isServiceRegistered(busName).value();
        }
        QDBusConnection::disconnectFromBus(name);
        return held;
    }

private:
    QString path_;
    std::unique_ptr<QProcess> daemon_;
};

class SingleInstanceSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
        runtime = work.filePath(QStringLiteral("runtime"));
        temporary = work.filePath(QStringLiteral("tmp"));
        for (const QString &directory : {runtime, temporary, work.filePath(QStringLiteral("config"))})
            ASSERT_TRUE(QDir().mkpath(directory));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), temporary);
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

    QString socketIn(const QString &directory) const
    {
        return QDir(directory).filePath(QStringLiteral("maple-hunt.socket"));
    }

    // Starts the instance to keep running, with at most `descriptors` open files.
    QProcess *launch(const QProcessEnvironment &environment, rlim_t descriptors = 0)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(work.path());
        if (descriptors > 0) {
            process->setChildProcessModifier([descriptors] {
                const struct rlimit limit = {descriptors, descriptors};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        process->start(program, {});
        if (!process->waitForStarted(10000))
            return nullptr;
        running.push_back(std::move(process));
        return running.back().get();
    }

    struct Run {
        int status = -1;
        QByteArray err;
    };
    // Runs a later start to its end.
    Run run(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work.path());
        process.start(program, arguments);
        Run result;
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "maple-hunt " << arguments.join(u' ').toStdString()
                          << " did not end: a second instance runs";
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.err = process.readAllStandardError();
        return result;
    }

    // Quits the instance through a later start and waits for it to end in order.
    void quit(QProcess *instance, const QProcessEnvironment &environment)
    {
        const Run quitting = run(environment, {QStringLiteral("--quit")});
        EXPECT_EQ(quitting.status, 0) << quitting.err.constData();
        ASSERT_TRUE(instance->waitForFinished(10000));
        EXPECT_EQ(instance->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(instance->exitCode(), 0) << instance->readAllStandardError().constData();
    }

    QTemporaryDir work;
    QString runtime;
    QString temporary;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> running;
};

} // namespace

// Far more connections than the instance has descriptors: those it cannot serve are
// closed at once, the socket stays served, and later starts still reach the instance.
TEST_F(SingleInstanceSession, AFloodOfConnectionsLeavesTheSocketServed)
{
    QProcess *instance = launch(env, 64);
    ASSERT_TRUE(instance);
    const QString socket = socketIn(runtime);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 15000))
        << instance->readAllStandardError().constData();

    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(socket);
    }
    // Beyond the few it serves at once, the instance closes every connection it takes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::count_if(flood.begin(), flood.end(),
                                 [](const auto &client) { return client->state() == QLocalSocket::UnconnectedState; })
                >= 200 - 8;
        },
        15000));
    flood.clear();

    EXPECT_EQ(instance->state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(socket)) << "the socket is still served";
    const Run second = run(env, {});
    EXPECT_EQ(second.status, 0) << second.err.constData();
    quit(instance, env);
}

// A socket file removed under the running instance is served again.
TEST_F(SingleInstanceSession, ARemovedSocketIsServedAgain)
{
    QProcess *instance = launch(env);
    ASSERT_TRUE(instance);
    const QString socket = socketIn(runtime);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 15000));
    ASSERT_TRUE(QFile::remove(socket));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 15000)) << "listening again";
    const Run second = run(env, {});
    EXPECT_EQ(second.status, 0) << second.err.constData();
    quit(instance, env);
}

// Mixed sessions: an instance started without a bus is found by a start that has one; an
// instance whose bus dies is still found over its socket; and it takes its name again
// when the bus comes back.
TEST_F(SingleInstanceSession, BothChannelsAreAskedAndKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
    PathBus bus(work.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(bus.start());
    QProcessEnvironment withBus = env;
    withBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const QString socket = socketIn(runtime);

    // Started before the bus was known: the later start with a bus hands over.
    QProcess *withoutBus = launch(env);
    ASSERT_TRUE(withoutBus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 15000));
    const Run mixed = run(withBus, {});
    EXPECT_EQ(mixed.status, 0) << mixed.err.constData();
    EXPECT_FALSE(bus.nameHeld()) << "no second instance took the name";
    quit(withoutBus, withBus);

    // Started with the bus: it serves both.
    QProcess *instance = launch(withBus);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.nameHeld() && QFile::exists(socket); }, 15000))
        << instance->readAllStandardError().constData();

    // The bus dies; a start with its stale address still finds the instance.
    bus.stop();
    const Run stale = run(withBus, {});
    EXPECT_EQ(stale.status, 0) << stale.err.constData();

    // The bus comes back: the instance takes its name again and answers there alone.
    ASSERT_TRUE(bus.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.nameHeld(); }, 15000)) << "the name is taken again";
    QProcessEnvironment busOnly = withBus;
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    busOnly.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewhere);
    quit(instance, busOnly);
}

// A session bus that appears after the start (a user bus in the runtime directory, as a
// session manager starts it): the running instance takes its name there.
TEST_F(SingleInstanceSession, ABusThatAppearsLaterIsTaken)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
    QProcess *instance = launch(env);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketIn(runtime)); }, 15000));

    PathBus bus(QDir(runtime).filePath(QStringLiteral("bus")));
    ASSERT_TRUE(bus.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.nameHeld(); }, 15000)) << "the name is taken on the new bus";
    QProcessEnvironment busOnly = env;
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    busOnly.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewhere);
    busOnly.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    quit(instance, busOnly);
}

// Where the socket cannot be set up the program runs all the same and says so once; a
// runtime directory it must not use is not used, a lock file nobody holds is replaced.
TEST_F(SingleInstanceSession, SetUpThatCannotWorkRunsWithoutItAndSaysSoOnce)
{
    const QString fallback = QDir(temporary).filePath(QStringLiteral("runtime-%1").arg(::geteuid()));
    const bool root = ::geteuid() == 0;
    auto ownedByOther
        = [](const QString &path) { return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0; };
    struct Case {
        const char *what;
        bool needsRoot;
        std::function<bool(QProcessEnvironment &)> prepare;
        // Where the socket is served, or empty where there is none.
        QString socketDirectory;
        // What the one line says (empty: nothing is said).
        QByteArray said;
    };
    const Case cases[] = {
        {"relative XDG_RUNTIME_DIR", false,
         [&](QProcessEnvironment &e) {
             e.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("runtime"));
             return true;
         },
         fallback, "is not an absolute path and is ignored"},
        {"XDG_RUNTIME_DIR of another user", true, [&](QProcessEnvironment &) { return ownedByOther(runtime); },
         fallback, "belongs to another user"},
        {"no XDG_RUNTIME_DIR, the fallback taken by another user", true,
         [&](QProcessEnvironment &e) {
             e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
             return ::mkdir(QFile::encodeName(fallback).constData(), 0700) == 0 && ownedByOther(fallback);
         },
         QString(), "belongs to another user"},
        {"socket path a directory", false, [&](QProcessEnvironment &) { return QDir().mkpath(socketIn(runtime)); },
         QString(), "cannot listen on"},
        {"lock file a directory", false,
         [&](QProcessEnvironment &) { return QDir(runtime).mkdir(QStringLiteral("maple-hunt.lock")); }, QString(),
         "is not a regular file"},
        {"lock file of fresh garbage",
         false,
         [&](QProcessEnvironment &) {
             QFile lock(QDir(runtime).filePath(QStringLiteral("maple-hunt.lock")));
             return lock.open(QIODevice::WriteOnly) && lock.write("\x01garbage\n\xff") > 0;
         },
         runtime,
         {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.needsRoot && !root)
            continue;
        for (const QString &directory : {runtime, temporary}) {
            QDir(directory).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(directory));
        }
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        QProcessEnvironment e = env;
        ASSERT_TRUE(k.prepare(e));

        QProcess *instance = launch(e);
        ASSERT_TRUE(instance);
        QByteArray err;
        if (!k.socketDirectory.isEmpty()) {
            const QString socket = socketIn(k.socketDirectory);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 15000))
                << instance->readAllStandardError().constData();
            const Run second = run(e, {});
            EXPECT_EQ(second.status, 0) << second.err.constData();
            quit(instance, e);
            err = instance->readAllStandardError();
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    err += instance->readAllStandardError();
                    return err.contains(k.said) || instance->state() == QProcess::NotRunning;
                },
                15000))
                << err.constData();
            ASSERT_EQ(instance->state(), QProcess::Running) << "it runs on: " << err.constData();
            instance->terminate();
            ASSERT_TRUE(instance->waitForFinished(10000));
            err += instance->readAllStandardError();
        }
        const QList<QByteArray> lines = err.split('\n');
        const auto said = std::count_if(lines.begin(), lines.end(), [&](const QByteArray &line) {
            return !k.said.isEmpty() && line.startsWith("maple-hunt: ") && line.contains(k.said);
        });
        EXPECT_EQ(said, k.said.isEmpty() ? 0 : 1) << err.constData();
        if (k.said.isEmpty()) {
            EXPECT_FALSE(err.contains("maple-hunt.lock") || err.contains("runtime")) << err.constData();
        }
        if (k.socketDirectory.isEmpty()) {
            EXPECT_TRUE(err.contains("a later start runs a copy of its own")) << err.constData();
        }
        // Nothing is left in a directory that belongs to somebody else.
        if (k.needsRoot) {
            EXPECT_FALSE(QFileInfo::exists(socketIn(k.socketDirectory.isEmpty() ? fallback : runtime)));
        }
    }
}
