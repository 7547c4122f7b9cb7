// The program reading the player's character from the NEXON Open API with the player's
// own key, on a private X server: the stand-in API in local-test mode, the stand-in game
// at level 233, the key in MAPLE_NEXON_API_KEY. The card must show the character's
// Force-aware ground and 전투력 in 억/만 units; the key must appear in no settings file,
// no output and no command line.

#include "character_end_to_end.h"

#include <QFile>

namespace {

const QByteArray key = "test_e2e_9f8e7d6c5b4a39281706f5e4d3c2b1a0";
const QString name = QStringLiteral("단풍사냥꾼");

class ApiEndToEnd : public CharacterEndToEnd { };

TEST_F(ApiEndToEnd, CardShowsTheCharactersForceAwareGroundAndPowerFromTheApi)
{
    // The API's data trails the game: it still says 232.
    QByteArray announced;
    QProcess *api = startAnnounced(QStringLiteral("maple-standin-api"),
                                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--key"),
                                    QString::fromLatin1(key), QStringLiteral("--name"), name, QStringLiteral("--class"),
                                    QStringLiteral("아크메이지(불,독)"), QStringLiteral("--level"),
                                    QStringLiteral("232"), QStringLiteral("--power"), QStringLiteral("123456789"),
                                    QStringLiteral("--arcane"), QStringLiteral("610")},
                                   announced);
    ASSERT_TRUE(api) << "the stand-in API did not start: " << x11->error();
    const QUrl base(QString::fromUtf8(announced.mid(announced.indexOf("http://")).trimmed()));
    ASSERT_GT(base.port(), 0) << announced.constData();

    x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
               {QStringLiteral("--level"), QStringLiteral("233")});
    ASSERT_TRUE(x11->waitForWindow(QStringLiteral("MapleStory"))) << x11->error();

    writeSettings({{QStringLiteral("huntNickname"), name}});
    startProgram({{QStringLiteral("WENDREL_MAPLE_LOCAL_TEST"), QStringLiteral("1")},
                  {QStringLiteral("MAPLE_HUNT_LOCAL_TEST_PORT"), QString::number(base.port())},
                  {QStringLiteral("MAPLE_NEXON_API_KEY"), QString::fromLatin1(key)}});

    CharacterProfile profile;
    profile.name = name;
    profile.job = QStringLiteral("아크메이지(불,독)");
    profile.level = 232;
    profile.power = 123456789;
    profile.arcane = 610;
    const std::map<QString, QImage> candidates = renders.profileCards(233, profile);
    // The two must differ, or the comparison below would prove nothing.
    ASSERT_GT(cardrenders::difference(candidates.at(QStringLiteral("api")), candidates.at(QStringLiteral("table"))),
              2.0);

    const bool shown = waitForCard(QStringLiteral("api"), candidates, std::chrono::seconds(45));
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
    const QByteArray output = stopProgram();
    QFile settingsFile(settingsPath());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray settings = settingsFile.readAll();
    EXPECT_TRUE(settings.contains("nexonOcid")) << "the program has written its settings";
    EXPECT_FALSE(settings.contains(key)) << settings.constData();
    EXPECT_FALSE(output.contains(key)) << output.constData();
    x11->stop(api);
}

} // namespace
