// The player's NEXON Open API key in a real Secret Service. The program runs on a private
// X server with a session bus of the test's own: once with gnome-keyring-daemon on that
// bus, its login keyring unlocked with a known password, once with nothing that answers
// for secrets. The key is typed into the program's own dialog (opened from the settings
// menu with xdotool), goes through QtKeychain to the keyring, comes back after a restart
// and leaves with "키 삭제"; without a keyring it lasts for the run and the dialog says
// so. Every home, data, settings and runtime directory of the session lies in the test's
// temporary directory: the real user's keyring and settings are never reached.

#include "card_renders.h"
#include "xvfb_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>

#include <sys/prctl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using cardrenders::difference;
using cardrenders::resource;

constexpr QSize screenSize{1440, 900};
const QRect defaultCard{1026, 390, 360, 120};
const QPoint gearButton{1394 + 14, 397 + 15};
constexpr double maxCardDifference = 25.0;
// A dialog grabbed from the screen against the same dialog drawn by the dialog tool: the
// same pixels but for the blinking text cursor and the focus frame.
constexpr double maxDialogDifference = 5.0;

// The cards without the character's data: the table's ground, also while the service
// that the session names (no service answers there) is asked or has failed.
const QStringList withoutTheKey{QStringLiteral("table"), QStringLiteral("asking"), QStringLiteral("failed")};
const QStringList withTheKey{QStringLiteral("api")};

const QByteArray key = "test_keyring_5d4c3b2a1908f7e6d5c4b3a2";
const QString name = QStringLiteral("단풍사냥꾼");
// Where QtKeychain files the key: its service and key names.
const QStringList storedAttributes{QStringLiteral("server"), QStringLiteral("maple-hunt"), QStringLiteral("user"),
                                   QStringLiteral("nexon-open-api-key")};

// Ends a helper process with the test, even when the test itself is killed.
void dieWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A session bus of the test's own. Its configuration names no directory of activatable
// services, so nothing (the desktop's gnome-keyring or kwalletd) starts on it by itself:
// only what the test starts answers there.
class PrivateBus {
public:
    explicit PrivateBus(const QDir &directory)
        : socket_(directory.filePath(QStringLiteral("runtime/bus")))
        , config_(directory.filePath(QStringLiteral("bus.conf")))
        , services_(directory.filePath(QStringLiteral("bus-services")))
    {
    }
    ~PrivateBus() { end(daemon_); }

    bool start()
    {
        QDir().mkpath(services_);
        QFile config(config_);
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                           "<servicedir>%2</servicedir><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(socket_.toHtmlEscaped(), services_.toHtmlEscaped())
                .toUtf8());
        config.close();
        dieWithTest(daemon_);
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config_, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        return daemon_.waitForStarted(5000)
            && XvfbSession::waitUntil([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; },
                                      10s)
            && daemon_.canReadLine();
    }

    QString address() const { return QStringLiteral("unix:path=") + socket_; }

    // Whether `service` has an owner on this bus now, asked over a connection of the test's own.
    bool owned(const QString &service) const
    {
        static int probes = 0;
        const QString connection = QStringLiteral("keyring-probe-%1").arg(++probes);
        bool found = false;
        {
            const QDBusConnection probe = QDBusConnection::connectToBus(address(), connection);
            found = probe.isConnected() && probe.interface() && probe.interface()->isServiceRegistered(service).value();
        }
        QDBusConnection::disconnectFromBus(connection);
        return found;
    }

private:
    QString socket_;
    QString config_;
    QString services_;
    QProcess daemon_;
};

class KeyringSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        // CI installs every one of these (scripts/setup.sh); there a missing one fails.
        for (const char *tool : {"xdotool", "dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                if (qEnvironmentVariableIsSet("CI"))
                    FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
                GTEST_SKIP() << tool
                             << " is not installed (Debian packages xdotool, dbus, gnome-keyring, "
                                "libsecret-tools)";
            }
        }
        ASSERT_TRUE(renders.ok());
        ASSERT_TRUE(root.isValid());
        for (const char *directory : {"home", "data", "config", "cache", "runtime", "shots"})
            ASSERT_TRUE(dir.mkpath(QString::fromLatin1(directory)));
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("runtime"))).constData(), 0700);
        bus = std::make_unique<PrivateBus>(dir);
        ASSERT_TRUE(bus->start()) << "dbus-daemon did not start";

        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = true});
        ASSERT_TRUE(x11->ok()) << x11->error();
        startApi();
        x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
                   {QStringLiteral("--level"), QStringLiteral("233")});
        ASSERT_TRUE(x11->waitForWindow(QStringLiteral("MapleStory"))) << x11->error();
        // The character is connected; the key is what lets the program look it up.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("huntNickname"), name);
    }

    void TearDown() override
    {
        if (program)
            end(*program);
        end(keyring);
    }

    // The session's environment: its own home, data, settings and runtime directories, the
    // private bus, and no desktop named, so that QtKeychain asks the Secret Service.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = x11->environment();
        for (const char *variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                     "KDE_SESSION_VERSION", "GNOME_KEYRING_CONTROL", "MAPLE_NEXON_API_KEY"})
            env.remove(QString::fromLatin1(variable));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        env.insert(QStringLiteral("WENDREL_MAPLE_LOCAL_TEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("MAPLE_HUNT_LOCAL_TEST_PORT"), QString::number(apiPort));
        return env;
    }

    QString settingsPath() const { return dir.filePath(QStringLiteral("config/maple-hunt/maple-hunt.conf")); }

    // The stand-in NEXON Open API, answering for the character only to calls with the key.
    void startApi()
    {
        QProcess *api = x11->start(XvfbSession::program(QStringLiteral("maple-standin-api")),
                                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--key"),
                                    QString::fromLatin1(key), QStringLiteral("--name"), name, QStringLiteral("--class"),
                                    QStringLiteral("아크메이지(불,독)"), QStringLiteral("--level"),
                                    QStringLiteral("233"), QStringLiteral("--power"), QStringLiteral("123456789"),
                                    QStringLiteral("--arcane"), QStringLiteral("610"), QStringLiteral("--quiet")});
        ASSERT_TRUE(api) << x11->error();
        QByteArray announced;
        while (!announced.contains('\n')) {
            ASSERT_TRUE(api->waitForReadyRead(15000)) << "the stand-in API did not start";
            announced += api->readAllStandardOutput();
        }
        apiPort
            = QUrl(QString::fromUtf8(announced.mid(announced.indexOf("http://")).split('\n').first().trimmed())).port();
        ASSERT_GT(apiPort, 0) << announced.constData();
    }

    // gnome-keyring-daemon on the private bus, its login keyring created (or unlocked)
    // with the password it reads on its standard input.
    void startKeyring()
    {
        QProcessEnvironment env = environment();
        keyring.setProcessEnvironment(env);
        dieWithTest(keyring);
        keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        ASSERT_TRUE(keyring.waitForStarted(10000));
        keyring.write("keyring-test-password");
        keyring.closeWriteChannel();
        ASSERT_TRUE(XvfbSession::waitUntil([&] { return bus->owned(QStringLiteral("org.freedesktop.secrets")); }, 20s))
            << "gnome-keyring-daemon did not take the Secret Service's name: "
            << keyring.readAllStandardError().constData();
    }

    void startProgram()
    {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment());
        dieWithTest(*program);
        program->start(XvfbSession::program(QStringLiteral("maple-hunt")), {});
        ASSERT_TRUE(program->waitForStarted(15000));
        ASSERT_TRUE(x11->waitForWindows(QStringLiteral("maple-hunt"), 2)) << x11->error();
    }

    // Ends the program as a logout would; what it printed is kept in `output`.
    void stopProgram()
    {
        program->terminate();
        ASSERT_TRUE(program->waitForFinished(15000));
        output += program->readAllStandardOutput() + program->readAllStandardError();
    }

    // The key as the Secret Service holds it for the program, read by libsecret's own
    // tool over the private bus; nothing when no item is stored.
    std::optional<QByteArray> storedKey() const
    {
        QProcess lookup;
        lookup.setProcessEnvironment(environment());
        lookup.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + storedAttributes);
        if (!lookup.waitForFinished(15000) || lookup.exitCode() != 0)
            return std::nullopt;
        return lookup.readAllStandardOutput();
    }

    // Every file under the session's directories whose bytes hold the key.
    QStringList filesHoldingTheKey() const
    {
        QStringList holding;
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(key))
                holding << dir.relativeFilePath(file.fileName());
        }
        return holding;
    }

    // Whether the key is in the running program's environment or on its command line.
    bool processHoldsTheKey() const
    {
        for (const char *part : {"environ", "cmdline"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(program->processId()).arg(QString::fromLatin1(part)));
            if (!file.open(QIODevice::ReadOnly) || file.readAll().contains(key))
                return true;
        }
        return false;
    }

    // Waits until the card on screen is one of the renders named `wanted`, of those the
    // card can show at 233 with or without the character's data from the API.
    bool waitForCard(const QStringList &wanted)
    {
        CharacterProfile profile;
        profile.name = name;
        profile.job = QStringLiteral("아크메이지(불,독)");
        profile.level = 233;
        profile.power = 123456789;
        profile.arcane = 610;
        const std::map<QString, QImage> candidates = renders.profileCards(233, profile);
        return XvfbSession::waitUntil(
            [&] {
                const QImage screen = grab({QStringLiteral("card.png"), QString::number(defaultCard.x()),
                                            QString::number(defaultCard.y()), QString::number(defaultCard.width()),
                                            QString::number(defaultCard.height())});
                if (screen.isNull())
                    return false;
                const cardrenders::Nearest seen = cardrenders::nearest(screen, candidates);
                lastSeen = QStringLiteral("%1 (%2)").arg(seen.name).arg(seen.meanDifference, 0, 'f', 1);
                return wanted.contains(seen.name) && seen.meanDifference < maxCardDifference;
            },
            45s);
    }

    // A screen grab by the project's screenshot tool: its file name, then the area or the window.
    QImage grab(QStringList arguments) const
    {
        const QString file = dir.filePath(QStringLiteral("shots/") + arguments.first());
        arguments.first() = file;
        QProcess tool;
        tool.setProcessEnvironment(x11->environment());
        tool.start(XvfbSession::program(QStringLiteral("maple-screenshot")), arguments);
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
            return {};
        return QImage(file).convertToFormat(QImage::Format_ARGB32);
    }

    // The program's windows on screen beyond its two panels: a menu or a dialog.
    std::vector<std::uint32_t> openWindows() const
    {
        std::vector<std::uint32_t> shown = x11->viewableWindows(QStringLiteral("maple-hunt"));
        const std::vector<std::uint32_t> dialogs = x11->viewableWindows(QStringLiteral("메이플스토리 사냥터"));
        shown.insert(shown.end(), dialogs.begin(), dialogs.end());
        return shown;
    }

    // Opens "NEXON Open API 키…" from the settings menu and returns the dialog's window.
    // The menu opens with the keyboard; counted from its end (Up reaches "프로그램 종료"
    // first and passes over the separator and disabled lines), the key's item is the
    // fifth in this session: no tray, the hotkey held, the game window readable.
    std::optional<std::uint32_t> openKeyDialog()
    {
        const std::size_t before = x11->viewableWindows(QStringLiteral("maple-hunt")).size();
        if (!x11->xdotool({QStringLiteral("mousemove"), QString::number(gearButton.x()),
                           QString::number(gearButton.y()), QStringLiteral("click"), QStringLiteral("1")}))
            return std::nullopt;
        if (!XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() > before; },
                                    15s))
            return std::nullopt;
        if (!x11->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                           QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                           QStringLiteral("Up"), QStringLiteral("Return")}))
            return std::nullopt;
        return x11->waitForWindow(QStringLiteral("메이플스토리 사냥터"));
    }

    // Waits until the dialog has closed.
    bool closed(std::uint32_t dialog) const
    {
        return XvfbSession::waitUntil(
            [&] {
                const std::vector<std::uint32_t> shown = x11->viewableWindows(QStringLiteral("메이플스토리 사냥터"));
                return std::find(shown.begin(), shown.end(), dialog) == shown.end();
            },
            15s);
    }

    // Types the key into the dialog's field, which has the keyboard, and saves it with Return.
    void enterKey()
    {
        const std::optional<std::uint32_t> dialog = openKeyDialog();
        ASSERT_TRUE(dialog) << "the key dialog did not open: " << x11->error();
        ASSERT_TRUE(x11->xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QString::fromLatin1(key)}));
        ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(closed(*dialog)) << "the key dialog stayed open";
    }

    // Which of the key dialog's states the dialog on screen shows, drawn by the
    // project's dialog tool on the same display: "key-keyring", "key-this-run", ...
    QString dialogShown(std::uint32_t window)
    {
        const QImage shown = grab({QStringLiteral("dialog.png"), QStringLiteral("--window"), QString::number(window)});
        std::map<double, QString> byDifference;
        for (const char *state : {"key", "key-keyring", "key-this-run", "key-no-keyring"}) {
            const QString file = dir.filePath(QStringLiteral("shots/%1.png").arg(QString::fromLatin1(state)));
            QProcess tool;
            tool.setProcessEnvironment(environment());
            tool.start(XvfbSession::program(QStringLiteral("maple-dialog-shot")), {QString::fromLatin1(state), file});
            if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
                return QStringLiteral("(maple-dialog-shot failed)");
            const QImage drawn = QImage(file).convertToFormat(QImage::Format_ARGB32);
            // A dialog of another size (one button fewer, a line more) is another state.
            const double d = drawn.size() == shown.size() ? difference(shown, drawn) : 1e9;
            byDifference.emplace(d, QString::fromLatin1(state));
        }
        // The nearest state, and how far the next one was.
        auto nearest = byDifference.begin();
        auto next = std::next(nearest);
        RecordProperty("dialog_" + nearest->second.toStdString(),
                       QStringLiteral("%1 (next: %2 %3)")
                           .arg(nearest->first, 0, 'f', 2)
                           .arg(next->second)
                           .arg(next->first, 0, 'f', 2)
                           .toStdString());
        return nearest->first < maxDialogDifference ? nearest->second : QStringLiteral("(none near)");
    }

    cardrenders::Renders renders;
    QTemporaryDir root;
    QDir dir{root.path()};
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<XvfbSession> x11;
    int apiPort = 0;
    QProcess keyring;
    std::unique_ptr<QProcess> program;
    QByteArray output;
    QString lastSeen;
};

} // namespace

TEST_F(KeyringSession, KeyGoesToTheKeyringComesBackAfterARestartAndLeavesWithRemoval)
{
    startKeyring();
    startProgram();
    ASSERT_TRUE(waitForCard(withoutTheKey)) << "no key yet; last seen: " << lastSeen.toStdString();

    // Typed into the dialog: the keyring holds it and the character's data comes at once.
    enterKey();
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return storedKey() == key; }, 20s)) << "the keyring holds the key";
    EXPECT_TRUE(waitForCard(withTheKey)) << "last seen: " << lastSeen.toStdString();
    // In no file in the clear (the keyring's own file is encrypted), not in the program's
    // environment or command line.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("data/keyrings/login.keyring"))));
    EXPECT_EQ(filesHoldingTheKey(), QStringList());
    EXPECT_FALSE(processHoldsTheKey());

    // A new run reads it back from the keyring: nothing else holds it.
    stopProgram();
    startProgram();
    EXPECT_TRUE(waitForCard(withTheKey)) << "after the restart; last seen: " << lastSeen.toStdString();
    EXPECT_FALSE(processHoldsTheKey());

    // The dialog says where the key is kept; "키 삭제" (the button after the field, the
    // disabled "저장" passed over) takes it out of the keyring, and the data goes with it.
    const std::optional<std::uint32_t> dialog = openKeyDialog();
    ASSERT_TRUE(dialog) << x11->error();
    EXPECT_EQ(dialogShown(*dialog), QStringLiteral("key-keyring"));
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                              QStringLiteral("Tab"), QStringLiteral("space")}));
    ASSERT_TRUE(closed(*dialog));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !storedKey(); }, 20s)) << "the key is still in the keyring";
    EXPECT_TRUE(waitForCard(withoutTheKey)) << "after removal; last seen: " << lastSeen.toStdString();

    stopProgram();
    EXPECT_FALSE(output.contains(key)) << output.constData();
    EXPECT_EQ(filesHoldingTheKey(), QStringList());
}

TEST_F(KeyringSession, WithoutASecretServiceTheKeyLastsForTheRunAndTheDialogSaysSo)
{
    ASSERT_FALSE(bus->owned(QStringLiteral("org.freedesktop.secrets")));
    startProgram();
    ASSERT_TRUE(waitForCard(withoutTheKey)) << "no key yet; last seen: " << lastSeen.toStdString();

    // The key works for this run, and the dialog says it lasts only for this run.
    enterKey();
    EXPECT_TRUE(waitForCard(withTheKey)) << "last seen: " << lastSeen.toStdString();
    std::optional<std::uint32_t> dialog = openKeyDialog();
    ASSERT_TRUE(dialog) << x11->error();
    EXPECT_EQ(dialogShown(*dialog), QStringLiteral("key-this-run"));
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(closed(*dialog));
    EXPECT_EQ(filesHoldingTheKey(), QStringList()) << "never written in place of the keyring";
    EXPECT_FALSE(processHoldsTheKey());

    // The next run has no key, and the dialog says why it must be typed again.
    stopProgram();
    startProgram();
    ASSERT_TRUE(waitForCard(withoutTheKey)) << "after the restart; last seen: " << lastSeen.toStdString();
    dialog = openKeyDialog();
    ASSERT_TRUE(dialog) << x11->error();
    EXPECT_EQ(dialogShown(*dialog), QStringLiteral("key-no-keyring"));
    ASSERT_TRUE(x11->xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(closed(*dialog));

    stopProgram();
    EXPECT_FALSE(output.contains(key)) << output.constData();
    EXPECT_EQ(filesHoldingTheKey(), QStringList());
}
