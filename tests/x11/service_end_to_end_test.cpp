// The program with the real recommendation service (maple-hunt-service) on a private X
// server: the service runs on a free loopback port moved into the local test endpoint
// and asks a loopback stand-in of the NEXON Open API (maple-standin-nexon). What the card
// shows is compared with renders of the states it should and should not be in.

#include "card_renders.h"
#include "data/ground_table.h"
#include "data/reply.h"
#include "platform/app_settings.h"
#include "ui/card_view.h"
#include "ui/state_model.h"
#include "xvfb_session.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace std::chrono_literals;

namespace {

using cardrenders::difference;

// The card's place on a 1440x900 screen (see end_to_end_test.cpp).
constexpr QSize screenSize{1440, 900};
const QRect defaultCard{1026, 390, 360, 120};
constexpr double maxDifference = 25.0;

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

class ServiceEndToEnd : public ::testing::Test {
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
        qunsetenv("WENDREL_MAPLE_LOCAL_TEST");
        qunsetenv("MAPLE_HUNT_LOCAL_TEST_PORT");
    }

    // Starts a program and returns the first line it prints.
    QProcess *startAnnounced(const QString &name, const QStringList &arguments, QByteArray &line)
    {
        QProcess *p = x11->start(XvfbSession::program(name), arguments);
        if (!p)
            return nullptr;
        QByteArray out;
        while (!out.contains('\n'))
            if (!p->waitForReadyRead(15000))
                return nullptr;
            else
                out += p->readAllStandardOutput();
        line = out.left(out.indexOf('\n'));
        return p;
    }

    void startProgram(const QString &nickname)
    {
        {
            QSettings settings(QDir(x11->environment().value(QStringLiteral("XDG_CONFIG_HOME")))
                                   .filePath(QStringLiteral("maple-hunt/maple-hunt.conf")),
                               QSettings::IniFormat);
            settings.setValue(QStringLiteral("huntNickname"), nickname);
        }
        program = x11->start(XvfbSession::program(QStringLiteral("maple-hunt")));
        ASSERT_TRUE(program) << x11->error();
        ASSERT_TRUE(x11->waitForWindows(QStringLiteral("maple-hunt"), 2)) << x11->error();
    }

    QImage grab()
    {
        const QString file = files.filePath(QStringLiteral("shot-%1.png").arg(++shots));
        QProcess tool;
        tool.setProcessEnvironment(x11->environment());
        tool.start(XvfbSession::program(QStringLiteral("maple-screenshot")),
                   {file, QString::number(defaultCard.x()), QString::number(defaultCard.y()),
                    QString::number(defaultCard.width()), QString::number(defaultCard.height())});
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
            return {};
        return QImage(file).convertToFormat(QImage::Format_ARGB32);
    }

    bool waitForCard(const QString &wanted, const std::map<QString, QImage> &candidates)
    {
        return XvfbSession::waitUntil(
            [&] {
                const QImage screen = grab();
                if (screen.isNull())
                    return false;
                QString best;
                double bestDifference = 1e9;
                for (const auto &[name, card] : candidates)
                    if (const double d = difference(screen, card); d < bestDifference)
                        best = name, bestDifference = d;
                lastSeen = QStringLiteral("%1 (%2)").arg(best).arg(bestDifference, 0, 'f', 1);
                return best == wanted && bestDifference < maxDifference;
            },
            30s);
    }

    cardrenders::Renders renders;
    QTemporaryDir files;
    std::unique_ptr<XvfbSession> x11;
    QProcess *program = nullptr;
    int shots = 0;
    QString lastSeen;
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
    const int port = line.mid(line.lastIndexOf(':', line.indexOf(" with")) + 1).split(' ').first().toInt();
    ASSERT_GT(port, 0) << line.constData();
    qputenv("WENDREL_MAPLE_LOCAL_TEST", "1");
    qputenv("MAPLE_HUNT_LOCAL_TEST_PORT", QByteArray::number(port));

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
    startProgram(QStringLiteral("Hero12"));
    EXPECT_TRUE(waitForCard(QStringLiteral("personal"), candidates)) << "last seen: " << lastSeen.toStdString();
    x11->stop(program);

    // Force below every ground's: the shortfall card.
    startProgram(QStringLiteral("Weakling"));
    EXPECT_TRUE(waitForCard(QStringLiteral("shortfall"), candidates)) << "last seen: " << lastSeen.toStdString();
    x11->stop(program);

    // The NEXON Open API is down: the service answers an error and the card falls back
    // to the table with the failure note.
    x11->stop(nexon);
    startProgram(QStringLiteral("Another"));
    EXPECT_TRUE(waitForCard(QStringLiteral("failed"), candidates)) << "last seen: " << lastSeen.toStdString();
    x11->stop(program);
    x11->stop(service);
}

} // namespace
