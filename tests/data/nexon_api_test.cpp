// The NEXON Open API client: its base address, how it reads each error the API is known
// to send, the pieces of the character it takes from each answer, and whole look-ups
// against the loopback stand-in of the API.

#include "data/nexon_api.h"
#include "standin_api.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Kind = ApiOutcome::Kind;

const QByteArray key = "test_0123456789abcdef0123456789abcdef";

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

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

TEST(NexonApiPieces, ForcesAddUpEveryArcaneAndEveryAuthenticSymbolGrandOnesIncluded)
{
    CharacterProfile profile;
    NexonApi::readSymbols(object(R"({"symbol":[
        {"symbol_name":"아케인심볼 : 소멸의 여로","symbol_force":"220"},
        {"symbol_name":"아케인심볼 : 츄츄 아일랜드","symbol_force":"130"},
        {"symbol_name":"어센틱심볼 : 세르니움","symbol_force":"110"},
        {"symbol_name":"어센틱 심볼: 아르크스","symbol_force":60},
        {"symbol_name":"그랜드 어센틱심볼 : 탈라하트","symbol_force":"10"},
        {"symbol_name":"무언가 다른 심볼","symbol_force":"999"},
        {"symbol_name":"아케인심볼 : 레헬른","symbol_force":"abc"}]})"),
                          profile);
    EXPECT_EQ(profile.arcane, 350);
    EXPECT_EQ(profile.authentic, 180);

    CharacterProfile none;
    NexonApi::readSymbols(object(R"({"date":null,"symbol":null})"), none);
    EXPECT_EQ(none.arcane, 0);
    EXPECT_EQ(none.authentic, 0);
}

TEST(NexonApiPieces, PowerAndBasicDataAreReadDefensively)
{
    struct {
        const char *json;
        std::optional<qint64> power;
    } const powers[] = {
        {R"({"final_stat":[{"stat_name":"STR","stat_value":"5"},{"stat_name":"전투력","stat_value":"123456789"}]})",
         123456789},
        {R"({"final_stat":[{"stat_name":"전투력","stat_value":"1,234,567"}]})", 1234567},
        {R"({"final_stat":[{"stat_name":"전투력","stat_value":"98765.00"}]})", 98765},
        {R"({"final_stat":[{"stat_name":"전투력","stat_value":"-5"}]})", std::nullopt},
        {R"({"final_stat":[{"stat_name":"STR","stat_value":"5"}]})", std::nullopt},
        {R"({"final_stat":null})", std::nullopt},
    };
    for (const auto &c : powers) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(NexonApi::readPower(object(c.json)), c.power);
    }

    CharacterProfile profile;
    EXPECT_TRUE(NexonApi::readBasic(
        object(R"({"character_name":"단풍","character_class":"비숍","character_level":233})"), profile));
    EXPECT_EQ(profile.level, 233);
    EXPECT_EQ(profile.job, QStringLiteral("비숍"));
    // A day without data: every field null.
    CharacterProfile empty;
    EXPECT_FALSE(NexonApi::readBasic(
        object(R"({"date":"2026-12-17","character_name":null,"character_class":null,"character_level":null})"), empty));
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

    ApiOutcome lookUp(const QString &name, const QString &ocid = QString(), const QString &withKey = QString())
    {
        NexonApi client(api.base(), 5000);
        QSignalSpy sent(&client, &NexonApi::callSent);
        std::optional<ApiOutcome> outcome;
        QObject::connect(&client, &NexonApi::finished, [&](const ApiOutcome &o) { outcome = o; });
        client.load(withKey.isEmpty() ? QString::fromLatin1(key) : withKey, name, ocid);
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

TEST_F(NexonApiLookup, AKeyThatCannotGoIntoAHeaderIsNeverSent)
{
    for (const QString &bad : {QString(), QStringLiteral("abc\r\nX-Evil: 1"), QStringLiteral("키 한글")}) {
        EXPECT_EQ(lookUp(QStringLiteral("단풍사냥꾼"), QString(), bad.isEmpty() ? QStringLiteral(" ") : bad).kind,
                  Kind::NoKey);
    }
    EXPECT_EQ(api.calls(), 0);
}

} // namespace
