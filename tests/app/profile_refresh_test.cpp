// The refresh cycle of the personal recommendation against a loopback stand-in service.

#include "model_names.h"
#include "profile_harness.h"

#include <QTest>

using namespace harness;

namespace {

const QString fetching = QStringLiteral("조회 중");
const QString mismatch = QStringLiteral("레벨 불일치");
const QString failed = QStringLiteral("조회 확인 필요");
const QString hero = QStringLiteral("Hero12");

// A harness with Hero12 connected at the given confirmed level, no fetch made yet.
struct Connected : Harness {
    explicit Connected(qint64 level = 275)
        : Harness(hero)
    {
        model().setLevel(level);
    }
};

} // namespace

TEST(ProfileRefresh, GatesDecideWhetherAFetchStarts)
{
    struct Case {
        const char *what;
        bool served;
        qint64 level;
        QString nickname;
        bool starts;
    };
    const Case cases[] = {
        {"no endpoint", false, 275, hero, false},
        {"level 199", true, 199, hero, false},
        {"level 200", true, 200, hero, true},
        {"level 289", true, 289, hero, true},
        {"level 299 (탈라하트)", true, 299, hero, true},
        {"level 300", true, 300, hero, false},
        {"no level", true, 0, hero, false},
        {"no nickname", true, 275, QString(), false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Harness h(k.nickname);
        h.served = k.served;
        h.model().setLevel(k.level);
        h.model().setNote(FetchNote{FetchNote::Kind::Failed});
        h.server.enqueue(replyScript(hero, k.level, 120));

        h.profile().refreshWhenDue();

        EXPECT_EQ(h.made, k.starts ? 1 : 0);
        EXPECT_EQ(bool(h.runningFetch()), k.starts);
        EXPECT_EQ(h.noteText(), k.starts ? fetching : QStringLiteral("조회 확인 필요"));
        if (k.starts) {
            ASSERT_TRUE(h.waitForFetch());
            ASSERT_EQ(h.server.received().size(), 1);
            EXPECT_EQ(h.requestBody(0).value("name").toString(), hero);
            EXPECT_EQ(h.requestBody(0).value("refresh").toBool(true), false);
            ASSERT_TRUE(h.model().personal());
            EXPECT_EQ(h.model().personal()->level, k.level);
        }
    }
}

TEST(ProfileRefresh, ASecondRefreshWhileOneRunsDoesNothing)
{
    Connected h;
    h.server.enqueue(replyScript(hero, 275, 120, 200));
    h.profile().refreshWhenDue();
    const QPointer<RecommendationService> first = h.runningFetch();
    ASSERT_TRUE(first);

    h.profile().refreshWhenDue();
    h.profile().reload();
    EXPECT_EQ(h.made, 1);
    EXPECT_EQ(h.runningFetch(), first);

    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.server.received().size(), 1) << "only one request reached the service";
    EXPECT_FALSE(h.runningFetch());
}

TEST(ProfileRefresh, SuccessWaitsForTheTimeToLiveAndReloadForThirtySeconds)
{
    Connected h;
    const TimePoint start = h.clock;
    h.server.enqueue(replyScript(hero, 275, 120));
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.waitForFetch());

    ASSERT_TRUE(h.model().personal());
    EXPECT_EQ(h.model().personal()->name, hero);
    EXPECT_EQ(h.noteText(), QString());
    EXPECT_EQ(groundName(h.model()), QStringLiteral("Cernium")) << "the card shows the personal ground";
    EXPECT_EQ(h.profile().scheduler().nextAutomatic(), start + 120s);
    EXPECT_EQ(h.profile().scheduler().nextReload(), start + 30s);
    EXPECT_FALSE(h.runningFetch());

    // Within 30 seconds neither an automatic refresh nor a reload asks again.
    h.clock = start + 29s;
    h.profile().refreshWhenDue();
    h.profile().reload();
    EXPECT_EQ(h.made, 1);
    EXPECT_EQ(h.noteText(), QString());

    // From 30 seconds on, a reload does (the time to live is still ahead), marked as asked for.
    h.clock = start + 30s;
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.made, 1);
    h.server.enqueue(replyScript(hero, 275, 120));
    h.profile().reload();
    EXPECT_EQ(h.made, 2);
    ASSERT_TRUE(h.waitForFetch());
    ASSERT_EQ(h.server.received().size(), 2);
    EXPECT_EQ(h.requestBody(1).value("refresh").toBool(false), true);
    const TimePoint second = h.clock;
    EXPECT_EQ(h.profile().scheduler().nextAutomatic(), second + 120s);

    // Automatic refreshes wait for the whole time to live, then fetch at the first chance.
    h.clock = second + 119s;
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.made, 2);
    h.clock = second + 120s;
    h.server.enqueue(replyScript(hero, 275, 1));
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.made, 3);
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.requestBody(2).value("refresh").toBool(true), false);

    // A time to live of 1 lets the next poll, two seconds later, fetch again.
    EXPECT_EQ(h.profile().scheduler().nextAutomatic(), h.clock + 1s);
    h.clock += 2s;
    h.server.enqueue(replyScript(hero, 275, 1));
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.made, 4);
    ASSERT_TRUE(h.waitForFetch());
}

TEST(ProfileRefresh, ThePreviousRecommendationStaysVisibleWhileFetching)
{
    Connected h;
    h.server.enqueue(replyScript(hero, 275, 60));
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.waitForFetch());
    ASSERT_TRUE(h.model().personal());

    h.clock += 60s;
    h.server.enqueue(standin::Script::json(replyBody(hero, 275, QStringLiteral("Arcus")), {{"X-Maple-TTL", "60"}}));
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.noteText(), fetching);
    ASSERT_TRUE(h.model().personal()) << "the old recommendation stays on the card";
    EXPECT_EQ(groundName(h.model()), QStringLiteral("Cernium"));

    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.noteText(), QString());
    EXPECT_EQ(groundName(h.model()), QStringLiteral("Arcus"));
}

TEST(ProfileRefresh, AReplyThatDoesNotMatchShowsLevelMismatchAndKeepsItsTimeToLive)
{
    struct Case {
        const char *what;
        QByteArray body;
    };
    const Case cases[] = {
        // Across the change from Arcane to Authentic Force the reply's Force says nothing.
        {"another kind of Force", replyBody(hero, 259)},
        {"another name", replyBody(QStringLiteral("Villain"), 275)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Connected h;
        // A matching recommendation first, so that the mismatch has something to clear.
        h.server.enqueue(replyScript(hero, 275, 5));
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        ASSERT_TRUE(h.model().personal());

        h.clock += 5s;
        h.server.enqueue(standin::Script::json(k.body, {{"X-Maple-TTL", "300"}}));
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        EXPECT_FALSE(h.model().personal());
        EXPECT_EQ(h.noteText(), mismatch);
        EXPECT_EQ(h.profile().scheduler().nextAutomatic(), h.clock + 300s);
        EXPECT_EQ(h.profile().scheduler().nextReload(), h.clock + 30s);
        EXPECT_EQ(groundName(h.model()), rowName(h.model(), 275)) << "the card falls back to the table";
    }
}

// The service's data trails the game: a reply about the character one level behind still
// carries its Force, which picks the ground for the level on screen.
TEST(ProfileRefresh, AReplyThatTrailsTheGamesLevelStillGivesItsForce)
{
    Connected h(276);
    h.server.enqueue(standin::Script::json(replyBody(hero, 275), {{"X-Maple-TTL", "300"}}));
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_FALSE(h.model().personal());
    EXPECT_EQ(h.noteText(), QString()) << "no dead end";
    ASSERT_TRUE(h.model().advice());
    EXPECT_EQ(h.model().advice()->source, rules::Source::Api);
    EXPECT_EQ(h.model().advice()->have, 500); // the reply's Force
    EXPECT_EQ(h.profile().scheduler().nextAutomatic(), h.clock + 300s);

    // A level change drops it with the rest until the next reply.
    h.model().setLevel(277);
    h.profile().invalidate();
    ASSERT_TRUE(h.model().advice());
    EXPECT_EQ(h.model().advice()->source, rules::Source::Table);
}

TEST(ProfileRefresh, EveryFailureClearsTheRecommendationAndWaitsSixtySeconds)
{
    struct Case {
        const char *what;
        standin::Script script;
    };
    const Case cases[] = {
        {"status 500", standin::Script::withStatus(500)},
        {"redirect", standin::Script::redirect(302, "http://127.0.0.1:1/v1/hunt")},
        {"connection closed", standin::Script::dropped()},
        {"not a reply", standin::Script::json("{\"name\": \"Hero12\"}")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Connected h;
        h.server.enqueue(replyScript(hero, 275, 1));
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        ASSERT_TRUE(h.model().personal());

        h.clock += 1s;
        const TimePoint failedAt = h.clock;
        h.server.enqueue(k.script);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        EXPECT_FALSE(h.model().personal());
        // A closed connection is one the card names; the others are a plain failure.
        const QString note = k.script.drop ? QStringLiteral("연결 실패") : failed;
        EXPECT_EQ(h.noteText(), note);
        EXPECT_EQ(h.profile().scheduler().nextAutomatic(), failedAt + 60s);
        EXPECT_EQ(h.profile().scheduler().nextReload(), failedAt + 60s);
        EXPECT_FALSE(h.runningFetch());

        h.clock = failedAt + 59s;
        h.profile().refreshWhenDue();
        h.profile().reload();
        EXPECT_EQ(h.made, 2) << "nothing is asked for within the 60 seconds";
        EXPECT_EQ(h.noteText(), note);

        h.clock = failedAt + 60s;
        h.server.enqueue(replyScript(hero, 275, 120));
        h.profile().reload();
        EXPECT_EQ(h.made, 3);
        ASSERT_TRUE(h.waitForFetch());
        EXPECT_TRUE(h.model().personal());
    }
}

TEST(ProfileRefresh, ALevelChangeDuringAFetchDropsItsOutcome)
{
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "late reply" : "late failure");
        Connected h;
        h.server.enqueue(replyScript(hero, 275, 5));
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        ASSERT_TRUE(h.model().personal());

        h.clock += 5s;
        h.server.enqueue(succeeds ? replyScript(hero, 275, 120, 300) : [] {
            standin::Script s = standin::Script::withStatus(500);
            s.delayMs = 300;
            return s;
        }());
        QSignalSpy arrived(&h.server, &standin::Server::requestReceived);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.runningFetch());
        // The request is with the service, its answer still to come.
        ASSERT_TRUE(arrived.wait(5000));
        const qint64 version = h.profile().scheduler().generation();

        // What the poll loop does when the confirmed level changes.
        h.model().setLevel(276);
        h.profile().invalidate();
        EXPECT_EQ(h.profile().scheduler().generation(), version + 1);
        EXPECT_FALSE(h.runningFetch());
        EXPECT_FALSE(h.model().personal());
        EXPECT_EQ(h.noteText(), QString());
        EXPECT_EQ(h.profile().scheduler().nextAutomatic(), distantPast);
        EXPECT_EQ(h.profile().scheduler().nextReload(), distantPast);

        ASSERT_TRUE(h.waitForFetch());
        EXPECT_FALSE(h.model().personal());
        EXPECT_EQ(h.noteText(), QString()) << "the cancelled fetch writes nothing";
        EXPECT_EQ(h.profile().scheduler().nextAutomatic(), distantPast);
        EXPECT_EQ(h.profile().scheduler().nextReload(), distantPast);

        // The same poll may start the fetch for the new level.
        h.server.enqueue(replyScript(hero, 276, 120));
        h.profile().refreshWhenDue();
        EXPECT_EQ(h.noteText(), fetching);
        ASSERT_TRUE(h.waitForFetch());
        ASSERT_TRUE(h.model().personal());
        EXPECT_EQ(h.model().personal()->level, 276);
    }
}

TEST(ProfileRefresh, AReplyForALevelLeftBehindIsDroppedEvenWithoutInvalidation)
{
    Connected h;
    h.server.enqueue(replyScript(hero, 275, 120, 200));
    h.profile().refreshWhenDue();
    h.model().setLevel(276);
    ASSERT_TRUE(h.waitForFetch());

    EXPECT_FALSE(h.model().personal());
    // Still the note of a running fetch (with its seconds, when it took a second or more).
    EXPECT_TRUE(h.noteText().startsWith(fetching)) << "nothing was written";
    EXPECT_EQ(h.profile().scheduler().nextAutomatic(), distantPast);
    EXPECT_EQ(h.profile().scheduler().nextReload(), distantPast);
    EXPECT_FALSE(h.runningFetch()) << "the fetch of the current generation has ended";
}

TEST(ProfileRefresh, AnOldFetchEndingLeavesTheNewPendingFetchAlone)
{
    Connected h;
    // Every answer comes late enough that the cancelled fetch ends first.
    h.server.setFallback(replyScript(hero, 275, 120, 300));
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.runningFetch());

    h.profile().invalidate();
    h.profile().refreshWhenDue();
    const QPointer<RecommendationService> second = h.runningFetch();
    ASSERT_TRUE(second);
    EXPECT_EQ(h.made, 2);

    ASSERT_TRUE(h.waitForFetch()); // the cancelled one
    EXPECT_EQ(h.runningFetch(), second);
    EXPECT_TRUE(h.noteText().startsWith(fetching)) << "the new fetch's note";
    EXPECT_FALSE(h.model().personal());

    ASSERT_TRUE(h.waitForFetch()); // the new one
    EXPECT_FALSE(h.runningFetch());
    EXPECT_TRUE(h.model().personal());
    EXPECT_EQ(h.noteText(), QString());
    EXPECT_EQ(h.profile().scheduler().nextAutomatic(), h.clock + 120s);
}

TEST(ProfileRefresh, AFinishedServiceIsReleased)
{
    Connected h;
    h.server.enqueue(replyScript(hero, 275, 120));
    h.profile().refreshWhenDue();
    const QPointer<RecommendationService> service = h.runningFetch();
    ASSERT_TRUE(service);
    ASSERT_TRUE(h.waitForFetch());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(service) << "one client per fetch, gone after it";
}

TEST(ProfileRefresh, AFetchStillRunningWhenItsOwnerGoesCallsNothing)
{
    auto h = std::make_unique<Connected>();
    h->server.setFallback(replyScript(hero, 275, 120, 300));
    h->profile().refreshWhenDue();
    ASSERT_TRUE(h->runningFetch());
    const QPointer<RecommendationService> service = h->runningFetch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h->server.received().isEmpty(); }, 10000));
    h->parts.reset();
    EXPECT_FALSE(service) << "the client goes with its owner";

    // The transfer ends with it: the stand-in sees the connection closed before its
    // delayed answer, and nothing is left to take that answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->server.closedByClient() == 1; }, 10000));
    // A probe asked later, with the same delay, is answered after the abandoned answer
    // came due: by then only the probe's body has gone out.
    RecommendationService probe(h->server.url(), 5000);
    QSignalSpy answered(&probe, &RecommendationService::finished);
    probe.load(QStringLiteral("Probe"), false);
    ASSERT_TRUE(answered.wait(10000));
    EXPECT_EQ(h->server.bodyBytesSent(), replyBody(hero, 275).size());
    EXPECT_EQ(h->made, 1);
}

// A service that floods the fetch with an endless chunked body, from a thread of its own
// so that it keeps sending whatever the program's thread does. The fetch only starts in
// reload(): connecting and reading happen from the event loop. It ends on the body limit
// (never by reading on until a time-out), the card falls back with its status, and the
// connection is closed at once although the service would send for ever; what was sent
// is bounded by the socket buffers. How long the event loop stalls meanwhile is a figure
// of bench/flood_stall_bench.cpp.
TEST(ProfileRefresh, AFloodingServiceFallsBackWithoutStallingOrKeepingTheConnection)
{
    standin::Script flood;
    flood.body = QByteArray(4096, ' ');
    flood.chunked = true;
    flood.endless = true;
    standin::BackgroundServer service(flood);
    ASSERT_TRUE(service.listening());

    Connected h;
    h.otherService = service.url();

    h.profile().reload();
    EXPECT_EQ(h.noteText(), fetching);
    EXPECT_TRUE(h.runningFetch()) << "reload() returns with the fetch still running";
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.noteText(), failed);
    EXPECT_FALSE(h.model().personal());
    ASSERT_TRUE(h.model().advice());
    EXPECT_EQ(groundName(h.model()), rowName(h.model(), 275)) << "the table's ground";
    const LastFetch last = h.profile().status().last;
    const auto *failure = std::get_if<CharacterFailure>(&last);
    ASSERT_TRUE(failure) << "the last fetch failed";
    const auto *cause = std::get_if<LoadResult::Cause>(&failure->why);
    ASSERT_TRUE(cause);
    EXPECT_EQ(*cause, LoadResult::Cause::TooLarge) << "ended on the body limit";

    EXPECT_TRUE(QTest::qWaitFor([&] { return service.openConnections() == 0; }, 10000));
    const qint64 sent = service.bodyBytesSent();
    EXPECT_GE(sent, RecommendationService::bodyLimit);
    EXPECT_LT(sent, 16 * 1024 * 1024);
    // Everything the service's thread had queued is handled: nothing more went out.
    service.settle();
    EXPECT_EQ(service.bodyBytesSent(), sent) << "nothing is read once the fetch has ended";
    RecordProperty("body_bytes_sent", std::to_string(sent));
}

// A fetch that takes more than a second counts its seconds on the card; the count ends
// with the fetch, and the next fetch counts from the start. Every note the card shows is
// recorded, so a step is seen however briefly it stays; the answers come well after the
// steps looked for, so a busy event loop still reaches those steps first.
TEST(ProfileRefresh, ALongFetchShowsItsProgress)
{
    Connected h;
    QStringList notes;
    QObject::connect(&h.model(), &StateModel::changed, [&] {
        if (notes.isEmpty() || notes.back() != h.noteText())
            notes << h.noteText();
    });
    h.server.enqueue(replyScript(hero, 275, 120, 4300));
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.noteText(), fetching);
    ASSERT_TRUE(h.waitForFetch(30000));
    EXPECT_TRUE(h.model().personal());
    EXPECT_EQ(h.noteText(), QString());
    const QStringList counted{fetching, QStringLiteral("조회 중 · 1초"), QStringLiteral("조회 중 · 2초")};
    EXPECT_EQ(notes.mid(notes.indexOf(fetching), 3), counted) << notes.join(u'|').toStdString();
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.back(), QString());

    // The next fetch counts from the start.
    notes.clear();
    h.clock += 120s;
    h.server.enqueue(replyScript(hero, 275, 120, 2500));
    h.profile().refreshWhenDue();
    EXPECT_EQ(h.noteText(), fetching);
    ASSERT_TRUE(h.waitForFetch(30000));
    EXPECT_EQ(notes.mid(notes.indexOf(fetching), 2), counted.mid(0, 2)) << notes.join(u'|').toStdString();
}
