#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Both directory macros must expand to string literals, since the path is joined to them by
// literal concatenation.
const QString program = QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt");
const QString sourceResources = QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources");

// Runs maple-hunt headless with its own settings directory and resource directory.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so a binary that was not
        // built is reported once, with its path.
        ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
        resources = work.filePath(QStringLiteral("resources"));
        config = work.filePath(QStringLiteral("config"));
        QDir().mkpath(resources);
        QDir().mkpath(config);
        // The tests delete and replace the table, so they work on copies and the source tree stays
        // as it is. QFile::copy() does not overwrite, which is no hindrance in a directory created
        // a moment ago.
        for (const QString &name :
             {QStringLiteral("Offline.tsv"), QStringLiteral("regular.ttf"), QStringLiteral("semibold.ttf")})
            QFile::copy(QDir(sourceResources).filePath(name), QDir(resources).filePath(name));
    }

    // The child inherits the caller's environment, and with it such things as library paths; only
    // what decides the display, the settings and the resources is replaced.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these two the child cannot reach the desktop session of whoever runs the tests.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // With its settings kept below the temporary directory, the child leaves the user's own
        // alone, and a test can tell that nothing was stored by finding this directory empty.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("MAPLE_HUNT_RESOURCES"), resources);
        return env;
    }

    // With no directory given the child runs in the fixture's temporary directory, so a file it
    // writes to its current directory lands where a test can look for it.
    void start(QProcess &process, const QStringList &arguments, const QString &workingDirectory = QString()) const
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(workingDirectory.isEmpty() ? work.path() : workingDirectory);
        process.start(program, arguments);
        // A fatal assertion leaves only this helper; the calling test goes on to its next
        // statement.
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // GoogleTest builds a new fixture for every test, and QTemporaryDir removes its tree when it
    // is destroyed, so nothing carries over from one test to the next.
    QTemporaryDir work;
    QString resources;
    QString config;
};

} // namespace

TEST_F(Launch, KeepsRunningWithoutAnyWindowSystem)
{
    QProcess process;
    start(process, {});
    // waitForFinished() returning false is the good outcome here: the program is still running
    // after 2.5 seconds.
    EXPECT_FALSE(process.waitForFinished(2500)) << process.readAllStandardError().constData();
    EXPECT_EQ(process.state(), QProcess::Running);
    process.terminate();
    // The child is waited for because a QProcess destroyed while its process still runs kills it.
    process.waitForFinished(10000);
}

TEST_F(Launch, MissingOrBrokenTableEndsWithTheLogMessage)
{
    // A null array stands for a table that is not there at all, which isNull() below tells apart
    // from one with contents. The second entry comes from a lambda called on the spot: it reads
    // the shipped table and drops its first line, so what remains is the real data less one line.
    const std::pair<const char *, QByteArray> tables[] = {
        {"missing", QByteArray()},
        {"one pair short",
         [] {
             QFile shipped(QDir(sourceResources).filePath(QStringLiteral("Offline.tsv")));
             shipped.open(QIODevice::ReadOnly);
             QList<QByteArray> lines = shipped.readAll().split('\n');
             lines.removeFirst();
             return lines.join('\n');
         }()},
        {"not UTF-8", QByteArray("10\t0\t\xff\xfe\tname\tnote\t0\n")},
    };
    for (const auto &[what, contents] : tables) {
        const QString table = QDir(resources).filePath(QStringLiteral("Offline.tsv"));
        // Either SetUp() or the previous round has left a table here; the "missing" case consists
        // of this removal alone.
        QFile::remove(table);
        if (!contents.isNull()) {
            // The file object ends with this block, which flushes and closes the table before the
            // child is started.
            QFile file(table);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QProcess process;
        start(process, {});
        ASSERT_TRUE(process.waitForFinished(10000)) << what;
        // A crash would also give a failure, so the normal exit is checked apart from the nonzero
        // status.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_NE(process.exitCode(), 0) << what;
        EXPECT_TRUE(process.readAllStandardError().contains("Missing route data")) << what;
        // Without NoDotAndDotDot the entries "." and ".." would count, and no directory would look
        // empty.
        EXPECT_TRUE(QDir(config).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << what << ": nothing is stored";
    }
}

TEST_F(Launch, SmokeModeWritesTheCardAndStoresNothing)
{
    QTemporaryDir out;
    QProcess process;
    // The card goes to the child's working directory, so a directory of its own for the output is
    // enough to find it.
    start(process, {QStringLiteral("--smoke")}, out.path());
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QString line = QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_TRUE(line.startsWith(QStringLiteral("card 360 120 "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(u'\n'));
    // trimmed() also takes the blank after the height. A line without a name shrinks to "card 360
    // 120", 12 characters, and fails against the 13 of the prefix; a name of one letter gives 14
    // and passes.
    EXPECT_GT(line.trimmed().size(), QStringLiteral("card 360 120 ").size()) << "the ground's name follows";

    const QImage card(QDir(out.path()).filePath(QStringLiteral("card.png")));
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card.size(), QSize(360, 120));
    EXPECT_EQ(qAlpha(card.pixel(0, 0)), 0) << "outside the rounded corner the card is transparent";
    // This is the middle of the 360 by 120 card. The bound lies below 255, so a slightly
    // translucent background is accepted.
    EXPECT_GT(qAlpha(card.pixel(180, 60)), 200);
    EXPECT_TRUE(QDir(config).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(Launch, SmokeModeReportsAnUnwritableFile)
{
    QTemporaryDir out;
    // A directory where the file should go cannot be replaced by the file.
    QDir(out.path()).mkdir(QStringLiteral("card.png"));
    QProcess process;
    start(process, {QStringLiteral("--smoke")}, out.path());
    ASSERT_TRUE(process.waitForFinished(20000));
    // The status for a failed write differs from the 2 of a wrong command line and the 1 of an
    // absent X server, so a caller can tell them apart.
    EXPECT_EQ(process.exitCode(), 4);
    // The line about the card must not appear when no card was written.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

// The command line as a Linux user expects it: help and version on standard output
// with status 0; anything the program does not know, the usage on standard error with
// status 2 (an argument that only begins with "--smoke" is not "--smoke").
TEST_F(Launch, OptionsAnswerWithTheirOutputAndStatus)
{
    struct Case {
        QStringList arguments;
        int status;
        QByteArray out; // standard output begins with this
        QByteArray error; // standard error contains this
    };
    const QByteArray usage = "Usage: maple-hunt [options]";
    // Rows with status 0 leave the error text empty and rows with status 2 leave the output empty,
    // because the loop then requires that stream to be empty and does not compare it. For
    // "--smoke=1" only the program's own prefix is checked, not the wording. After "--" everything
    // is a plain argument, so the "--smoke" behind it is refused as unexpected.
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, usage, {}},
        {{QStringLiteral("-h")}, 0, usage, {}},
        {{QStringLiteral("--version")}, 0, "maple-hunt " MAPLE_HUNT_VERSION "\n", {}},
        {{QStringLiteral("--bogus")}, 2, {}, "maple-hunt: unknown option 'bogus'"},
        {{QStringLiteral("--smoked")}, 2, {}, "unknown option 'smoked'"},
        {{QStringLiteral("--smoke=1")}, 2, {}, "maple-hunt: "},
        {{QStringLiteral("--"), QStringLiteral("--smoke")}, 2, {}, "unexpected argument '--smoke'"},
        {{QStringLiteral("--toggle"), QStringLiteral("--quit")}, 2, {}, "--toggle and --quit cannot be combined"},
    };
    for (const Case &k : cases) {
        const std::string what = k.arguments.join(u' ').toStdString();
        QProcess process;
        start(process, k.arguments);
        ASSERT_TRUE(process.waitForFinished(10000)) << what;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(process.exitCode(), k.status) << what;
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        if (k.status == 0) {
            EXPECT_TRUE(out.startsWith(k.out)) << what << ": " << out.constData();
            EXPECT_TRUE(err.isEmpty()) << what << ": " << err.constData();
        } else {
            EXPECT_TRUE(out.isEmpty()) << what;
            EXPECT_TRUE(err.contains(k.error)) << what << ": " << err.constData();
            EXPECT_TRUE(err.contains(usage)) << what << ": the usage follows the message";
        }
        // start() runs the child in this directory, so a card here would mean that an argument
        // such as "--smoked" had been taken for smoke mode.
        EXPECT_FALSE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("card.png")))) << what;
    }

    // The help names every option.
    QProcess help;
    start(help, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    const QByteArray text = help.readAllStandardOutput();
    for (const char *option : {"--help", "--version", "--toggle", "--quit", "--smoke", "--read-level"})
        EXPECT_TRUE(text.contains(option)) << option;
}

// Without any display, and without a platform chosen by the user, the display cannot
// be shown: the program says so and ends; smoke mode and --read-level still work.
TEST_F(Launch, WithoutAnyDisplayTheOverlayEndsAndSaysWhy)
{
    QProcessEnvironment env = environment();
    // environment() has already dropped both display variables; without the offscreen platform as
    // well, the program has nothing left to show its window on.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QStringList &arguments : {QStringList{}, QStringList{QStringLiteral("--toggle")}}) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work.path());
        // These processes bypass start(), which would put the offscreen platform back.
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(10000)) << "it must not run offscreen for good";
        EXPECT_NE(process.exitCode(), 0);
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(err.contains("needs an X11 or XWayland session")) << err.constData();
    }

    QProcess quit;
    quit.setProcessEnvironment(env);
    quit.start(program, {QStringLiteral("--quit")});
    ASSERT_TRUE(quit.waitForFinished(10000));
    // The absent display is not the complaint here: with no instance to stop, --quit says just
    // that and ends with status 1.
    EXPECT_EQ(quit.exitCode(), 1);
    EXPECT_TRUE(quit.readAllStandardError().contains("no maple-hunt runs"));

    // Drawing the card must need no display, so smoke mode succeeds in the very environment that
    // ends the overlay.
    QProcess smoke;
    smoke.setProcessEnvironment(env);
    smoke.setWorkingDirectory(work.path());
    smoke.start(program, {QStringLiteral("--smoke")});
    ASSERT_TRUE(smoke.waitForFinished(20000));
    EXPECT_EQ(smoke.exitCode(), 0) << smoke.readAllStandardError().constData();
    EXPECT_TRUE(smoke.readAllStandardOutput().startsWith("card 360 120 "));
}

// DISPLAY naming an X server that is not there: one line that says so, and status 1 (Qt
// itself would abort).
TEST_F(Launch, AnAbsentXServerIsOneLineAndStatusOne)
{
    // A display number nobody serves here.
    int number = 400;
    // Display N has its socket at /tmp/.X11-unix/XN and its lock at /tmp/.XN-lock, and either one
    // marks the number as taken. If 400 is in use the search goes on to 401, and absent becomes
    // ":401".
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
           || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString absent = QStringLiteral(":%1").arg(number);
    struct Case {
        const char *what;
        QString platform; // QT_QPA_PLATFORM, empty: chosen by the program
        QStringList arguments;
    };
    const Case cases[] = {
        {"chosen by the program", QString(), {}},
        {"xcb asked for", QStringLiteral("xcb"), {}},
        {"--toggle", QString(), {QStringLiteral("--toggle")}},
        {"-display on the command line", QString(), {QStringLiteral("-display"), absent}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QProcessEnvironment env = environment();
        // The offscreen platform from environment() would never contact an X server, so it is
        // removed before the case sets its own platform or none.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!k.platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), k.platform);
        // With "-display" on the command line, the variable names another display, ":0.bogus". The
        // check below that the message contains the absent name then shows that the argument was
        // used and not the variable.
        env.insert(QStringLiteral("DISPLAY"),
                   k.arguments.contains(QStringLiteral("-display")) ? QStringLiteral(":0.bogus") : absent);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work.path());
        process.start(program, k.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(process.exitCode(), 1);
        const QByteArray err = process.readAllStandardError();
        // Exactly one line break means that no further message from the toolkit came along with
        // the program's own.
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
        EXPECT_TRUE(err.startsWith("maple-hunt: cannot connect to the X server")) << err.constData();
        EXPECT_TRUE(err.contains(absent.toUtf8())) << err.constData();
    }
}

namespace {

// Sends SIGTERM and returns how long the process took to end (-1: it did not end in 10 s).
qint64 terminateAndTime(QProcess &process)
{
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    // The limit keeps a child that ignores the signal from holding up the test run.
    if (!process.waitForFinished(10000)) {
        // SIGKILL cannot be caught or ignored, so no child outlives the test; the second wait
        // collects it before -1 is returned.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return clock.elapsed();
}

} // namespace

// A FIFO where the settings file belongs would block the first read for good; it is
// treated as no settings, and left as it is.
TEST_F(Launch, AFifoAsTheSettingsFileIsNoSettings)
{
    const QString directory = QDir(config).filePath(QStringLiteral("maple-hunt"));
    ASSERT_TRUE(QDir().mkpath(directory));
    const QString fifo = QDir(directory).filePath(QStringLiteral("maple-hunt.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QTemporaryDir out;
    QProcess smoke;
    start(smoke, {QStringLiteral("--smoke")}, out.path());
    ASSERT_TRUE(smoke.waitForFinished(20000)) << "start-up blocked on the FIFO";
    EXPECT_EQ(smoke.exitCode(), 0) << smoke.readAllStandardError().constData();
    EXPECT_TRUE(smoke.readAllStandardOutput().startsWith("card 360 120 "));

    QProcess process;
    start(process, {});
    EXPECT_FALSE(process.waitForFinished(2000)) << process.readAllStandardError().constData();
    const qint64 ms = terminateAndTime(process);
    EXPECT_GE(ms, 0) << "SIGTERM was not honoured";
    RecordProperty("sigterm_exit_ms", std::to_string(ms));
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "the FIFO is left in place";
}

// A settings file that is not a regular file, or is far larger than any the program
// writes, is not read: the settings are kept in memory, the log says so once, and the
// file is left as it is.
TEST_F(Launch, AnOversizedOrOddSettingsFileIsKeptOutOfMemoryWithOneWarning)
{
    const QString directory = QDir(config).filePath(QStringLiteral("maple-hunt"));
    const QString file = QDir(directory).filePath(QStringLiteral("maple-hunt.conf"));
    const std::pair<const char *, std::function<bool()>> files[] = {
        {"sparse gigabyte",
         [&] {
             QFile settings(file);
             return settings.open(QIODevice::WriteOnly) && settings.write("[General]\nhotkey=Alt+F9\n") > 0
                 && settings.resize(qint64(1) << 30);
         }},
        {"one byte over 64 KiB",
         [&] {
             QFile settings(file);
             return settings.open(QIODevice::WriteOnly)
                 && settings.write("[General]\nx=" + QByteArray(64 * 1024 - 12, 'a') + "\n") == 64 * 1024 + 1;
         }},
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }},
        {"directory", [&] { return QDir().mkpath(file); }},
    };
    for (const auto &[what, make] : files) {
        QDir(directory).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_TRUE(make()) << what;
        const QFileInfo before(file);
        QTemporaryDir out;
        QProcess smoke;
        start(smoke, {QStringLiteral("--smoke")}, out.path());
        ASSERT_TRUE(smoke.waitForFinished(20000)) << what;
        EXPECT_EQ(smoke.exitCode(), 0) << what;
        const QList<QByteArray> lines = smoke.readAllStandardError().split('\n');
        const auto warnings = std::count_if(lines.begin(), lines.end(), [&](const QByteArray &line) {
            return line.contains(QFile::encodeName(file)) && line.contains("kept in memory");
        });
        EXPECT_EQ(warnings, 1) << what << ": " << lines.join('\n').left(2000).constData();
        const QFileInfo after(file);
        EXPECT_EQ(after.size(), before.size()) << what << ": left as it is";
        EXPECT_EQ(after.lastModified(), before.lastModified()) << what;
    }
}

TEST_F(Launch, AFifoOrAnOversizedTableIsMissingRouteDataAtOnce)
{
    const QString table = QDir(resources).filePath(QStringLiteral("Offline.tsv"));
    const std::pair<const char *, std::function<bool()>> tables[] = {
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(table).constData(), 0600) == 0; }},
        {"directory", [&] { return QDir().mkpath(table); }},
        {"sparse gigabyte",
         [&] {
             QFile file(table);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         }},
    };
    for (const auto &[what, make] : tables) {
        // The two calls complement each other: remove() deletes a regular file or a FIFO but not a
        // directory, and rmdir() deletes only an empty directory. In the first round they take
        // away the table copied by SetUp().
        QFile::remove(table);
        QDir().rmdir(table);
        ASSERT_TRUE(make()) << what;
        // The clock starts before the child does, so the recorded figure includes launching the
        // process.
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        start(process, {});
        ASSERT_TRUE(process.waitForFinished(10000)) << what << ": start-up did not end";
        EXPECT_NE(process.exitCode(), 0) << what;
        EXPECT_TRUE(process.readAllStandardError().contains("Missing route data")) << what;
        // A property recorded twice under one name keeps only the last value, so each case needs
        // its own. The first letter of the label picks the ending: "FIFO" gives fifo, "directory"
        // gives dir and "sparse gigabyte" gives huge.
        RecordProperty(std::string("missing_route_data_ms_")
                           + (what[0] == 'F'       ? "fifo"
                                  : what[0] == 'd' ? "dir"
                                                   : "huge"),
                       std::to_string(clock.elapsed()));
    }
}

// An X server that accepts the connection and never answers holds start-up inside the
// toolkit; SIGTERM still ends the program.
TEST_F(Launch, SigtermEndsAStartUpThatWaitsOnTheSystem)
{
    // The server listens and sends nothing: the connection succeeds, and the client is left
    // waiting for an answer.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    ASSERT_GT(mute.serverPort(), 6000);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(mute.serverPort() - 6000));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work.path());
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Only once the connection has arrived is the program known to be inside the toolkit; a signal
    // sent earlier would test something else.
    ASSERT_TRUE(mute.waitForNewConnection(10000)) << "the program never reached the display";
    EXPECT_FALSE(process.waitForFinished(1000)) << "start-up did not wait";
    const qint64 ms = terminateAndTime(process);
    EXPECT_GE(ms, 0) << "SIGTERM was not honoured during start-up";
    EXPECT_LT(ms, 5000);
    // QProcess reports CrashExit for a child ended by a signal. An orderly exit is not expected
    // here, since start-up is held inside the toolkit.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    RecordProperty("sigterm_during_startup_ms", std::to_string(ms));
}

// A "serviceUrl" the program refuses (plain http to another machine) is named on standard
// error, once, with why; nothing about it is left unsaid.
TEST_F(Launch, ARefusedServiceUrlIsNamedOnceOnStandardError)
{
    const QString directory = QDir(config).filePath(QStringLiteral("maple-hunt"));
    ASSERT_TRUE(QDir().mkpath(directory));
    QFile settings(QDir(directory).filePath(QStringLiteral("maple-hunt.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nhuntNickname=Hero12\nserviceUrl=http://guild.example.org/v1/hunt\n");
    settings.close();

    QProcess process;
    start(process, {});
    QByteArray errors;
    while (!errors.contains("serviceUrl") && process.waitForReadyRead(15000))
        errors += process.readAllStandardError();
    terminateAndTime(process);
    errors += process.readAllStandardError();
    const QList<QByteArray> lines = errors.split('\n');
    const auto named = std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) {
        return line.contains("serviceUrl") && line.contains("\"http://guild.example.org/v1/hunt\"")
            && line.contains("refused");
    });
    EXPECT_EQ(named, 1) << errors.constData();
}

// Too few file descriptors allowed: the program says so in one line and ends at once,
// before any library fails on a descriptor it cannot get; a low soft limit under a
// higher hard one is raised and the program runs.
TEST_F(Launch, TooFewFileDescriptorsEndWithOneLineOrAreRaised)
{
    struct {
        const char *what;
        QStringList arguments;
        rlim_t soft;
        rlim_t hard;
        bool runs;
    } const cases[] = {
        {"the display, 12 at most", {}, 12, 12, false},
        {"the display, 16 at most", {}, 16, 16, false},
        {"smoke mode, 12 at most", {QStringLiteral("--smoke")}, 12, 12, false},
        {"the display, 12 of a hard 4096", {}, 12, 4096, true},
        {"smoke mode, 16 of a hard 4096", {QStringLiteral("--smoke")}, 16, 4096, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QProcess process;
        process.setChildProcessModifier([soft = c.soft, hard = c.hard] {
            const struct rlimit limit = {soft, hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        start(process, c.arguments, out.path());
        const bool smoke = !c.arguments.isEmpty();
        if (c.runs && !smoke) {
            EXPECT_FALSE(process.waitForFinished(2500)) << process.readAllStandardError().constData();
            EXPECT_GE(terminateAndTime(process), 0);
            continue;
        }
        ASSERT_TRUE(process.waitForFinished(20000));
        const QByteArray said = process.readAllStandardError();
        if (c.runs) {
            EXPECT_EQ(process.exitCode(), 0) << said.constData();
            continue;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << said.constData();
        EXPECT_EQ(process.exitCode(), 1) << said.constData();
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.contains("file descriptors")) << said.constData();
        EXPECT_TRUE(said.contains("ulimit -n")) << said.constData();
        EXPECT_FALSE(said.contains("Missing route data")) << said.constData();
        EXPECT_TRUE(QDir(config).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "nothing is stored";
    }
}
