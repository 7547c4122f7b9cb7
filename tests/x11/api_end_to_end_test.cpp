// The program reading the player's character from the NEXON Open API with the player's
// own key, on a private X server: the stand-in API in local-test mode, the stand-in game
// at level 233, the key in MAPLE_NEXON_API_KEY. The card must show the character's
// Force-aware ground and 전투력 in 억/만 units; the key must appear in no settings file,
// no output and no command line.

#include "card_renders.h"
#include "platform/app_settings.h"
#include "rules/grounds.h"
#include "ui/card_view.h"
#include "ui/state_model.h"
#include "xvfb_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

using cardrenders::difference;
using cardrenders::resource;

constexpr QSize screenSize{1440, 900};
const QRect defaultCard{1026, 390, 360, 120};
constexpr double maxDifference = 25.0;

const QByteArray key = "test_e2e_9f8e7d6c5b4a39281706f5e4d3c2b1a0";
const QString name = QStringLiteral("단풍사냥꾼");

// The card the program should draw, rendered here with the program's own view.
QImage render(qint64 level, const std::optional<CharacterProfile> &profile, const FetchNote &note = FetchNote{})
{
    return cardrenders::profileCard(level, profile, note);
}

class ApiEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        ASSERT_TRUE(renders.ok());
        ASSERT_TRUE(files.isValid());
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = true});
        ASSERT_TRUE(x11->ok()) << x11->error();
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000))
                program.kill();
            program.waitForFinished(5000);
        }
    }

    QImage grab()
    {
        const QString file = files.filePath(QStringLiteral("card-%1.png").arg(++shots));
        QProcess tool;
        tool.setProcessEnvironment(x11->environment());
        tool.start(XvfbSession::program(QStringLiteral("maple-screenshot")),
                   {file, QString::number(defaultCard.x()), QString::number(defaultCard.y()),
                    QString::number(defaultCard.width()), QString::number(defaultCard.height())});
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
            return {};
        lastShot = file;
        return QImage(file).convertToFormat(QImage::Format_ARGB32);
    }

    cardrenders::Renders renders;
    QTemporaryDir files;
    std::unique_ptr<XvfbSession> x11;
    // Started here rather than through the session, so that both its channels are read.
    QProcess program;
    int shots = 0;
    QString lastShot;
};

TEST_F(ApiEndToEnd, CardShowsTheCharactersForceAwareGroundAndPowerFromTheApi)
{
    // The API's data trails the game: it still says 232.
    QProcess *api
        = x11->start(XvfbSession::program(QStringLiteral("maple-standin-api")),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--key"), QString::fromLatin1(key),
                      QStringLiteral("--name"), name, QStringLiteral("--class"), QStringLiteral("아크메이지(불,독)"),
                      QStringLiteral("--level"), QStringLiteral("232"), QStringLiteral("--power"),
                      QStringLiteral("123456789"), QStringLiteral("--arcane"), QStringLiteral("610")});
    ASSERT_TRUE(api) << x11->error();
    QByteArray announced;
    while (!announced.contains('\n')) {
        ASSERT_TRUE(api->waitForReadyRead(15000)) << "the stand-in API did not start";
        announced += api->readAllStandardOutput();
    }
    const QUrl base(QString::fromUtf8(announced.mid(announced.indexOf("http://")).split('\n').first().trimmed()));
    ASSERT_GT(base.port(), 0) << announced.constData();

    x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
               {QStringLiteral("--level"), QStringLiteral("233")});
    ASSERT_TRUE(x11->waitForWindow(QStringLiteral("MapleStory"))) << x11->error();

    const QString settingsPath = QDir(x11->environment().value(QStringLiteral("XDG_CONFIG_HOME")))
                                     .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue(QStringLiteral("huntNickname"), name);
    }
    QProcessEnvironment environment = x11->environment();
    environment.insert(QStringLiteral("WENDREL_MAPLE_LOCAL_TEST"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MAPLE_HUNT_LOCAL_TEST_PORT"), QString::number(base.port()));
    environment.insert(QStringLiteral("MAPLE_NEXON_API_KEY"), QString::fromLatin1(key));
    program.setProcessEnvironment(environment);
    program.start(XvfbSession::program(QStringLiteral("maple-hunt")), {});
    ASSERT_TRUE(program.waitForStarted(15000));
    ASSERT_TRUE(x11->waitForWindows(QStringLiteral("maple-hunt"), 2)) << x11->error();

    CharacterProfile profile;
    profile.name = name;
    profile.job = QStringLiteral("아크메이지(불,독)");
    profile.level = 232;
    profile.power = 123456789;
    profile.arcane = 610;
    const std::map<QString, QImage> candidates = {
        {QStringLiteral("api"), render(233, profile)},
        {QStringLiteral("table"), render(233, std::nullopt)},
        {QStringLiteral("asking"), render(233, std::nullopt, FetchNote{FetchNote::Kind::Fetching})},
        {QStringLiteral("failed"), render(233, std::nullopt, FetchNote{FetchNote::Kind::Failed})},
    };
    // The two must differ, or the comparison below would prove nothing.
    ASSERT_GT(difference(candidates.at(QStringLiteral("api")), candidates.at(QStringLiteral("table"))), 2.0);

    QString lastSeen;
    const bool shown = XvfbSession::waitUntil(
        [&] {
            const QImage screen = grab();
            if (screen.isNull())
                return false;
            QString best;
            double bestDifference = 1e9;
            for (const auto &[which, card] : candidates)
                if (const double d = difference(screen, card); d < bestDifference)
                    best = which, bestDifference = d;
            lastSeen = QStringLiteral("%1 (%2)").arg(best).arg(bestDifference, 0, 'f', 1);
            return best == QStringLiteral("api") && bestDifference < maxDifference;
        },
        45s);
    EXPECT_TRUE(shown) << "last seen: " << lastSeen.toStdString() << " in " << lastShot.toStdString();
    RecordProperty("card_difference", lastSeen.toStdString());
    // For a person to look at: MAPLE_HUNT_E2E_SHOTS names a directory that keeps the grab.
    if (const QString keep = qEnvironmentVariable("MAPLE_HUNT_E2E_SHOTS"); !keep.isEmpty() && !lastShot.isEmpty())
        QFile::copy(lastShot, QDir(keep).filePath(QStringLiteral("api-card-233.png")));

    // The key is nowhere but in the environment it came from: not on the program's
    // command line, not in the settings file, not in anything it printed.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(commandLine.readAll().contains(key));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    QFile settingsFile(settingsPath);
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray settings = settingsFile.readAll();
    EXPECT_TRUE(settings.contains("nexonOcid")) << "the program has written its settings";
    EXPECT_FALSE(settings.contains(key)) << settings.constData();
    const QByteArray output = program.readAllStandardOutput() + program.readAllStandardError();
    EXPECT_FALSE(output.contains(key)) << output.constData();
    x11->stop(api);
}

} // namespace
