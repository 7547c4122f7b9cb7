// SIGTERM ends the program even while its event loop is held up inside the toolkit,
// waiting on an X server that does not answer.

#include "xvfb_session.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString program = QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt");

// The X server this test process started (its child named Xvfb).
pid_t startedServer()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ..."
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (text.contains("(Xvfb)") && rest.size() > 1 && rest[1].toLongLong() == ::getpid())
            return pid;
    }
    return 0;
}

// Whether the main thread of `pid` waits inside a call to the X server (a lock or a
// poll on the one connection) rather than in the event loop's poll over several
// descriptors. Linux system call numbers of x86-64: poll 7, futex 202.
bool waitsOnTheServer(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 3)
        return false;
    return fields[0] == "202" || (fields[0] == "7" && fields[2] == "0x1");
}

// Leaves one request on the running instance's socket, without waiting for the answer
// that a held-up event loop would never give.
bool request(const QString &socketPath, const QByteArray &word)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(word);
    return socket.waitForBytesWritten(5000);
}

// Keeps an X server stopped for as long as it lives.
class StoppedServer {
public:
    explicit StoppedServer(pid_t pid)
        : pid_(pid)
    {
        ::kill(pid_, SIGSTOP);
    }
    ~StoppedServer() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_;
};

} // namespace

TEST(TerminationX11, SigtermEndsAProgramHeldUpByItsXServer)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "reads x86-64 system call numbers";
#endif
    MAPLE_SKIP_WITHOUT_XVFB();
    XvfbSession x11(XvfbSession::Options{.screen = {1280, 800}, .windowManager = false});
    ASSERT_TRUE(x11.ok()) << x11.error();
    const pid_t server = startedServer();
    ASSERT_GT(server, 0);
    QProcessEnvironment env = x11.environment();
    env.insert(QStringLiteral("MAPLE_HUNT_RESOURCES"), QStringLiteral(MAPLE_HUNT_BIN_DIR "/resources"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(
        XvfbSession::waitUntil([&] { return x11.viewableWindows(QStringLiteral("maple-hunt")).size() == 2; }, 15s))
        << "the display did not come up";

    {
        const StoppedServer stopped(server);
        // Two toggles over the instance's socket hide the display and show it again;
        // showing a window asks the server and waits for its answer, which holds the
        // event loop: seen a few times in a row, it waits there. (On a busy machine the
        // loop may already wait on the server, still at start-up, before they come.)
        const QString socket = QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath("maple-hunt.socket");
        ASSERT_TRUE(request(socket, "toggle\n")) << "the instance's socket is gone";
        ASSERT_TRUE(request(socket, "toggle\n")) << "the instance's socket is gone";
        int seen = 0;
        ASSERT_TRUE(XvfbSession::waitUntil(
            [&] {
                seen = waitsOnTheServer(process.processId()) ? seen + 1 : 0;
                return seen >= 10;
            },
            30s))
            << "the program never waited on the stopped server";

        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().constData();
        // One SIGTERM ends it; a second one, should the first not, ends it at once.
        // (waitForFinished answers false for a process that a signal ended.)
        auto ended = [&] {
            process.waitForFinished(8000);
            return process.state() == QProcess::NotRunning;
        };
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!ended())
            ::kill(pid_t(process.processId()), SIGTERM);
        const bool done = ended();
        if (!done) {
            process.kill();
            process.waitForFinished();
        }
        EXPECT_TRUE(done) << "SIGTERM was not honoured while the event loop waited on the server";
    }
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "ended by the signal";
}
