// The program with the real recommendation service (maple-hunt-service) on a private X
// server: the service runs on a free loopback port moved into the local test endpoint
// and asks a loopback stand-in of the NEXON Open API (maple-standin-nexon). What the card
// shows is compared with renders of the states it should and should not be in.

#include "character_end_to_end.h"
#include "data/reply.h"

#include <QFile>

namespace {

// The personal reply the service should give for a character of level 275 with this
// Authentic Force (and no Arcane symbol): the grounds the rules pick for it, or, short of
// every ground, the least need of those nearest to reach.
Reply expected(const QString &name, qint64 force, qint64 power)
{
    static const std::optional<rules::Rules> rules = rules::Rules::load(cardrenders::resource("").toStdString());
    Reply reply;
    reply.name = name;
    reply.job = QStringLiteral("아크메이지(불,독)");
    reply.level = 275;
    reply.force = force;
    reply.power = power;
    reply.arcane = 0;
    reply.authentic = force;
    const rules::Forces forces{0, force};
    const auto ground = [&](rules::Kind kind) -> std::optional<ReplyGround> {
        const rules::Pick pick = rules->picker().pick(275, kind, forces, rules->tableGround(275, kind));
        if (pick.outcome != rules::Pick::Outcome::Chosen)
            return std::nullopt;
        const rules::Ground &g = *pick.chosen.ground;
        return ReplyGround{QString::fromStdString(g.region), QString::fromStdString(g.name), g.need, g.force};
    };
    reply.terrain = ground(rules::Kind::Terrain);
    reply.efficiency = ground(rules::Kind::Efficiency);
    const rules::Pick efficiency
        = rules->picker().pick(275, rules::Kind::Efficiency, forces, rules->tableGround(275, rules::Kind::Efficiency));
    reply.minimum = efficiency.outcome == rules::Pick::Outcome::ShortOfForce
        ? efficiency.chosen.ground->need
        : std::min(reply.terrain->need, reply.efficiency->need);
    reply.minimumKind = rules::ForceKind::Authentic;
    return reply;
}

class ServiceEndToEnd : public CharacterEndToEnd {
protected:
    void startProgramAs(const QString &nickname)
    {
        writeSettings({{QStringLiteral("huntNickname"), nickname}});
        startProgram({{QStringLiteral("WENDREL_MAPLE_LOCAL_TEST"), QStringLiteral("1")},
                      {QStringLiteral("MAPLE_HUNT_LOCAL_TEST_PORT"), QString::number(port)}});
    }

    int port = 0;
};

TEST_F(ServiceEndToEnd, CardShowsTheServicesRecommendationItsShortfallAndItsFallback)
{
    QFile characters(files.filePath(QStringLiteral("characters.tsv")));
    ASSERT_TRUE(characters.open(QIODevice::WriteOnly));
    characters.write("Hero12\t아크메이지(불,독)\t275\t98765432\t110,70,50\n" // Force 230
                     "Weakling\t아크메이지(불,독)\t275\t1234567\t20\n" // Force 20: short of 30
                     "Another\t아크메이지(불,독)\t275\t7654321\t300\n");
    characters.close();
    QFile key(files.filePath(QStringLiteral("api-key")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("e2e-test-key\n");
    key.close();
    ASSERT_TRUE(key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QByteArray line;
    QProcess *nexon
        = startAnnounced(QStringLiteral("maple-standin-nexon"), {QStringLiteral("0"), characters.fileName()}, line);
    ASSERT_TRUE(nexon) << x11->error();
    const QByteArray upstream = line.mid(line.indexOf("http://"));
    QProcess *service = startAnnounced(QStringLiteral("maple-hunt-service"),
                                       {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                        QStringLiteral("--key-file"), key.fileName(), QStringLiteral("--upstream"),
                                        QString::fromUtf8(upstream), QStringLiteral("--threads"), QStringLiteral("2")},
                                       line);
    ASSERT_TRUE(service) << x11->error();
    port = line.mid(line.lastIndexOf(':', line.indexOf(" with")) + 1).split(' ').first().toInt();
    ASSERT_GT(port, 0) << line.constData();

    x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
               {QStringLiteral("--level"), QStringLiteral("275")});
    ASSERT_TRUE(x11->waitForWindow(QStringLiteral("MapleStory"))) << x11->error();

    const Reply hero = expected(QStringLiteral("Hero12"), 230, 98765432);
    const Reply weak = expected(QStringLiteral("Weakling"), 20, 1234567);
    const std::map<QString, QImage> candidates = {
        {QStringLiteral("table"), renders.card(275)},
        {QStringLiteral("personal"), renders.card(275, hero)},
        {QStringLiteral("shortfall"), renders.card(275, weak)},
        {QStringLiteral("failed"), renders.card(275, std::nullopt, FetchNote{FetchNote::Kind::Failed})},
        {QStringLiteral("asking"), renders.card(275, std::nullopt, FetchNote{FetchNote::Kind::Fetching})},
    };

    // The class, combat power and Force against the ground's need, from the service.
    startProgramAs(QStringLiteral("Hero12"));
    EXPECT_TRUE(waitForCard(QStringLiteral("personal"), candidates)) << "last seen: " << lastSeen.toStdString();
    stopProgram();

    // Force below every ground's: the shortfall card.
    startProgramAs(QStringLiteral("Weakling"));
    EXPECT_TRUE(waitForCard(QStringLiteral("shortfall"), candidates)) << "last seen: " << lastSeen.toStdString();
    stopProgram();

    // The NEXON Open API is down: the service answers an error and the card falls back
    // to the table with the failure note.
    x11->stop(nexon);
    startProgramAs(QStringLiteral("Another"));
    EXPECT_TRUE(waitForCard(QStringLiteral("failed"), candidates)) << "last seen: " << lastSeen.toStdString();
    stopProgram();
    x11->stop(service);
}

} // namespace
