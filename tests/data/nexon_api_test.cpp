// The NEXON Open API client: its base address, what it tells the player each error the API
// is known to send stands for, and whole look-ups against the loopback stand-in of the API
// (the bodies themselves are decoded by the rules library, tests/rules/nexon_replies_test.cpp).

#include "data/nexon_api.h"
#include "standin_api.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Kind = ApiOutcome::Kind;

const QByteArray key = "test_0123456789abcdef0123456789abcdef";

QByteArray errorBody(const char *name)
{
    return QByteArray(R"({"error":{"name":")") + name + R"(","message":"m"}})";
}

TEST(NexonApiBase, LocalTestModeMovesOnlyTheLocalAddress)
{
    struct {
        std::optional<QByteArray> local;
        std::optional<QByteArray> port;
        const char *base;
    } const cases[] = {
        {std::nullopt, std::nullopt, "https://open.api.nexon.com/maplestory/v1"},
        {QByteArray("0"), QByteArray("2000"), "https://open.api.nexon.com/maplestory/v1"},
        {QByteArray("1 "), std::nullopt, "https://open.api.nexon.com/maplestory/v1"},
        {QByteArray("1"), std::nullopt, "http://127.0.0.1:18796/maplestory/v1"},
        {QByteArray("1"), QByteArray("2000"), "http://127.0.0.1:2000/maplestory/v1"},
        {QByteArray("1"), QByteArray("0"), "http://127.0.0.1:18796/maplestory/v1"},
        {QByteArray("1"), QByteArray("65536"), "http://127.0.0.1:18796/maplestory/v1"},
        {QByteArray("1"), QByteArray("80x"), "http://127.0.0.1:18796/maplestory/v1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(NexonApi::baseFor(c.local, c.port).toString(), QString::fromLatin1(c.base));
    }
}

TEST(NexonApiErrors, EachErrorIsReadByItsNameNotByItsStatus)
{
    struct {
        int status;
        QByteArray body;
        bool lookup;
        Kind kind;
    } const cases[] = {
        {500, errorBody("OPENAPI00001"), false, Kind::ServerError},
        {403, errorBody("OPENAPI00002"), false, Kind::Forbidden},
        {400, errorBody("OPENAPI00003"), false, Kind::BadRequest},
        {400, errorBody("OPENAPI00004"), true, Kind::NoCharacter},
        {400, errorBody("OPENAPI00004"), false, Kind::BadRequest},
        {400, errorBody("OPENAPI00005"), true, Kind::BadKey},
        {400, errorBody("OPENAPI00006"), false, Kind::BadRequest},
        {429, errorBody("OPENAPI00007"), false, Kind::QuotaSpent},
        {400, errorBody("OPENAPI00009"), false, Kind::Preparing},
        {400, errorBody("OPENAPI00010"), true, Kind::GameMaintenance},
        {503, errorBody("OPENAPI00011"), true, Kind::ApiMaintenance},
        {400, errorBody("OPENAPI00012"), false, Kind::UnknownError},
        // Without a name only some statuses say something.
        {429, "Too Many Requests", false, Kind::QuotaSpent},
        {503, "", true, Kind::ApiMaintenance},
        {502, "<html>bad gateway</html>", false, Kind::ServerError},
        {400, "", true, Kind::UnknownError},
        {400, R"({"error":{"name":"<b>x</b>"}})", true, Kind::UnknownError},
        {200, "{}", true, Kind::Ok},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(NexonApi::errorKind(c.status, c.body, c.lookup), c.kind);
    }
    QString name;
    NexonApi::errorKind(400, R"({"error":{"name":"<b>x</b>"}})", false, &name);
    EXPECT_TRUE(name.isEmpty()) << "only a code may reach the status line";
}

class NexonApiLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.listen()) << api.errorString().toStdString();
        api.add({QStringLiteral("단풍사냥꾼"), QStringLiteral("아크메이지(불,독)"), 232, QStringLiteral("123456789"),
                 standin::NexonApi::symbolsFor(610, 0)});
        api.add({QStringLiteral("Hero270"), QStringLiteral("히어로"), 270, QStringLiteral("987654321"),
                 standin::NexonApi::symbolsFor(1320, 700)});
    }

    ApiOutcome lookUp(const QString &name, const QString &ocid = QString(), const QString &withKey = QString(),
                      const QSet<QString> &notAgain = {})
    {
        NexonApi client(api.base(), 5000);
        QSignalSpy sent(&client, &NexonApi::callSent);
        std::optional<ApiOutcome> outcome;
        QObject::connect(&client, &NexonApi::finished, [&](const ApiOutcome &o) { outcome = o; });
        client.load(withKey.isEmpty() ? QString::fromLatin1(key) : withKey, name, ocid, notAgain);
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
        if (outcome) {
            EXPECT_EQ(outcome->calls, sent.count());
        }
        return outcome.value_or(ApiOutcome{});
    }

    standin::NexonApi api{key};
};

TEST_F(NexonApiLookup, ReadsLevelClassPowerAndBothForcesWithTheKeyInItsHeaderOnly)
{
    const ApiOutcome outcome = lookUp(QStringLiteral("단풍사냥꾼"));
    ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.detail.toStdString();
    ASSERT_TRUE(outcome.profile);
    EXPECT_EQ(outcome.profile->level, 232);
    EXPECT_EQ(outcome.profile->job, QStringLiteral("아크메이지(불,독)"));
    EXPECT_EQ(outcome.profile->power, 123456789);
    EXPECT_EQ(outcome.profile->arcane, 610);
    EXPECT_EQ(outcome.profile->authentic, 0);
    EXPECT_FALSE(outcome.ocid.isEmpty());
    EXPECT_EQ(outcome.calls, 4);
    ASSERT_EQ(api.calls(), 4);
    for (const standin::Received &request : api.received()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("x-nxopen-api-key"), key);
        EXPECT_FALSE(request.target.contains(key)) << "the key travels in its header only";
    }

    const ApiOutcome again = lookUp(QStringLiteral("Hero270"));
    ASSERT_TRUE(again.profile);
    EXPECT_EQ(again.profile->arcane, 1320);
    EXPECT_EQ(again.profile->authentic, 700);
}

TEST_F(NexonApiLookup, AKnownOcidSavesTheLookupAndAnOutdatedOneIsLookedUpAgainOnce)
{
    const QString ocid = lookUp(QStringLiteral("Hero270")).ocid;
    const int before = api.calls(QStringLiteral("/id"));
    const ApiOutcome known = lookUp(QStringLiteral("Hero270"), ocid);
    EXPECT_EQ(known.kind, Kind::Ok);
    EXPECT_EQ(known.calls, 3);
    EXPECT_EQ(api.calls(QStringLiteral("/id")), before);

    api.renewOcid(QStringLiteral("Hero270"));
    const ApiOutcome renewed = lookUp(QStringLiteral("Hero270"), ocid);
    EXPECT_EQ(renewed.kind, Kind::Ok);
    EXPECT_NE(renewed.ocid, ocid);
    EXPECT_EQ(renewed.calls, 5);
    EXPECT_EQ(renewed.lookedUpAgain, ocid) << "the outcome names the ocid it looked up again";
}

// The caller names the ocids it has seen looked up again to no avail: those are not looked
// up again, whether the API refuses them or gives another character's data for them.
TEST_F(NexonApiLookup, AnOcidTheCallerNamesIsNotLookedUpAgain)
{
    const QString hero = lookUp(QStringLiteral("Hero270")).ocid;
    const QString other = lookUp(QStringLiteral("단풍사냥꾼")).ocid;
    api.renewOcid(QStringLiteral("Hero270"));
    struct {
        const char *what;
        QString kept;
        Kind kind;
        int calls;
    } const cases[] = {
        {"refused", hero, Kind::BadRequest, 1},
        {"another character's", other, Kind::OtherCharacter, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int lookups = api.calls(QStringLiteral("/id"));
        const ApiOutcome outcome = lookUp(QStringLiteral("Hero270"), c.kept, QString(), {c.kept});
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.calls, c.calls);
        EXPECT_EQ(api.calls(QStringLiteral("/id")), lookups);
        EXPECT_TRUE(outcome.lookedUpAgain.isEmpty());
        // Another ocid in the list changes nothing: this one is looked up again.
        const ApiOutcome again = lookUp(QStringLiteral("Hero270"), c.kept, QString(), {QStringLiteral("ocid-other")});
        EXPECT_EQ(again.kind, Kind::Ok);
        EXPECT_EQ(again.lookedUpAgain, c.kept);
    }
}

TEST_F(NexonApiLookup, EveryDocumentedFailureHasItsOwnOutcome)
{
    struct {
        const char *error; // injected on every call; none: see the name and key
        const char *name;
        const char *key;
        Kind kind;
    } const cases[] = {
        {nullptr, "없는캐릭터", nullptr, Kind::NoCharacter},
        {nullptr, "단풍사냥꾼", "test_wrong_key_0000000000", Kind::BadKey},
        {"OPENAPI00001", "단풍사냥꾼", nullptr, Kind::ServerError},
        {"OPENAPI00002", "단풍사냥꾼", nullptr, Kind::Forbidden},
        {"OPENAPI00007", "단풍사냥꾼", nullptr, Kind::QuotaSpent},
        {"OPENAPI00009", "단풍사냥꾼", nullptr, Kind::Preparing},
        {"OPENAPI00010", "단풍사냥꾼", nullptr, Kind::GameMaintenance},
        {"OPENAPI00011", "단풍사냥꾼", nullptr, Kind::ApiMaintenance},
        {"OPENAPI00012", "단풍사냥꾼", nullptr, Kind::UnknownError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error ? c.error : c.name);
        api.failWith(c.error ? QString::fromLatin1(c.error) : QString());
        const ApiOutcome outcome
            = lookUp(QString::fromUtf8(c.name), QString(), c.key ? QString::fromLatin1(c.key) : QString());
        EXPECT_EQ(outcome.kind, c.kind) << outcome.detail.toStdString();
        EXPECT_FALSE(outcome.profile);
    }
    api.failWith(QString());

    // A day without data for the character, and no server at all.
    api.answerEmptyDayOnce();
    EXPECT_EQ(lookUp(QStringLiteral("단풍사냥꾼")).kind, Kind::NoData);
    NexonApi nowhere(QUrl(QStringLiteral("http://127.0.0.1:1/maplestory/v1")), 5000);
    std::optional<ApiOutcome> outcome;
    QObject::connect(&nowhere, &NexonApi::finished, [&](const ApiOutcome &o) { outcome = o; });
    nowhere.load(QString::fromLatin1(key), QStringLiteral("단풍사냥꾼"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
    EXPECT_EQ(outcome->kind, Kind::Network);
}

TEST_F(NexonApiLookup, AReplyAboutAnotherCharacterIsNeverTakenForTheConnectedOne)
{
    const QString mine = QStringLiteral("테스트캐릭");
    const QString other = QStringLiteral("다른사람");
    api.add({mine, QStringLiteral("비숍"), 250, QStringLiteral("1000"), standin::NexonApi::symbolsFor(900, 0)});
    api.add(
        {other, QStringLiteral("히어로"), 281, QStringLiteral("999999999"), standin::NexonApi::symbolsFor(1320, 640)});
    const QString mineOcid = api.ocidOf(mine);
    const QString otherOcid = api.ocidOf(other);

    // A kept ocid that now names another character: dropped, and the name looked up again.
    const ApiOutcome relooked = lookUp(mine, otherOcid);
    ASSERT_EQ(relooked.kind, Kind::Ok) << relooked.detail.toStdString();
    ASSERT_TRUE(relooked.profile);
    EXPECT_EQ(relooked.profile->name, mine);
    EXPECT_EQ(relooked.profile->arcane, 900);
    EXPECT_EQ(relooked.ocid, mineOcid);
    EXPECT_EQ(relooked.calls, 5); // basic (another character), id, basic, stat, symbols

    // The name look-up itself answers another character: the look-up fails on its own
    // outcome, with no profile and no ocid to keep, and the name is looked up once only.
    api.pointNameAt(mine, other);
    struct {
        QString knownOcid;
        int calls;
    } const cases[] = {{QString(), 2}, {otherOcid, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.calls);
        const int idCalls = api.calls(QStringLiteral("/id"));
        const ApiOutcome outcome = lookUp(mine, c.knownOcid);
        EXPECT_EQ(outcome.kind, Kind::OtherCharacter) << outcome.detail.toStdString();
        EXPECT_FALSE(outcome.profile);
        EXPECT_TRUE(outcome.ocid.isEmpty());
        EXPECT_EQ(outcome.calls, c.calls);
        EXPECT_EQ(api.calls(QStringLiteral("/id")), idCalls + 1);
    }
}

TEST_F(NexonApiLookup, TheGameComparesNamesWithoutCaseAndInComposedForm)
{
    // The API writes the name as the game keeps it; the player may type it in another case,
    // and a name in decomposed jamo is the same name.
    const QString decomposed = QStringLiteral("단풍잎").normalized(QString::NormalizationForm_D);
    ASSERT_NE(decomposed, QStringLiteral("단풍잎"));
    api.add({decomposed, QStringLiteral("비숍"), 240, QStringLiteral("5"), standin::NexonApi::symbolsFor(700, 0)});
    for (const QString &connected : {QStringLiteral("hero270"), QStringLiteral("HERO270"), QStringLiteral("단풍잎")}) {
        SCOPED_TRACE(connected.toStdString());
        const ApiOutcome outcome = lookUp(connected);
        EXPECT_EQ(outcome.kind, Kind::Ok) << outcome.detail.toStdString();
        EXPECT_TRUE(outcome.profile);
    }
}

TEST_F(NexonApiLookup, FiguresNoCharacterCanHaveAreAMalformedReply)
{
    using Symbol = standin::NexonApi::Symbol;
    const QString arcane = QStringLiteral("아케인심볼 : ");
    struct {
        const char *label;
        qint64 level;
        const char *power;
        QList<Symbol> symbols;
    } const cases[] = {
        {"forces that overflow when added",
         250,
         "1",
         {{arcane + QStringLiteral("소멸의 여로"), 9'000'000'000'000'000'000},
          {arcane + QStringLiteral("츄츄 아일랜드"), 9'000'000'000'000'000'000}}},
        {"a seventh full Arcane symbol", 250, "1",
         standin::NexonApi::symbolsFor(1320, 0) + QList<Symbol>{{arcane + QStringLiteral("레헬른"), 220}}},
        {"more Authentic Force than every symbol gives", 290, "1",
         standin::NexonApi::symbolsFor(1320, 660)
             + QList<Symbol>{{QStringLiteral("그랜드 어센틱심볼 : 탈라하트"), 230}}},
        {"a negative Force", 250, "1", {{arcane + QStringLiteral("모라스"), -10}}},
        {"a negative combat power", 250, "-5", standin::NexonApi::symbolsFor(600, 0)},
        {"level 301", 301, "1", {}},
        {"level 0", 0, "1", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QStringLiteral("캐릭%1").arg(api.calls());
        api.add({name, QStringLiteral("비숍"), c.level, QString::fromLatin1(c.power), c.symbols});
        const ApiOutcome outcome = lookUp(name);
        EXPECT_EQ(outcome.kind, Kind::Malformed) << outcome.detail.toStdString();
        EXPECT_FALSE(outcome.profile);
    }
    // The most a character can have is read as it is.
    api.add({QStringLiteral("만렙"), QStringLiteral("비숍"), 300, QStringLiteral("1"),
             standin::NexonApi::symbolsFor(1320, 660)
                 + QList<Symbol>{{QStringLiteral("그랜드 어센틱심볼 : 탈라하트"), 110},
                                 {QStringLiteral("그랜드 어센틱심볼 : 기어드락"), 110}}});
    const ApiOutcome full = lookUp(QStringLiteral("만렙"));
    ASSERT_EQ(full.kind, Kind::Ok) << full.detail.toStdString();
    EXPECT_EQ(full.profile->arcane, 1320);
    EXPECT_EQ(full.profile->authentic, 880);
}

TEST_F(NexonApiLookup, AKeyThatCannotGoIntoAHeaderIsNeverSent)
{
    for (const QString &bad : {QString(), QStringLiteral("abc\r\nX-Evil: 1"), QStringLiteral("키 한글")}) {
        EXPECT_EQ(lookUp(QStringLiteral("단풍사냥꾼"), QString(), bad.isEmpty() ? QStringLiteral(" ") : bad).kind,
                  Kind::NoKey);
    }
    EXPECT_EQ(api.calls(), 0);
}

} // namespace
