// The player's own NEXON Open API key: the personal card from the API's data, each
// failure's status line, the day's calls across a restart, where the key is (and is not)
// kept, and the typed Forces in the settings file.

#include "app/api_call_count.h"
#include "app/character_settings.h"
#include "model_names.h"
#include "profile_harness.h"
#include "ui/card.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <set>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace harness;
namespace Setting = platform::Setting;

namespace {

const QString maple = QStringLiteral("단풍사냥꾼");
const QString hero = QStringLiteral("Hero270");

void addCharacters(standin::NexonApi &api)
{
    // The API trails the game: 229 while the game shows 230.
    api.add({maple, QStringLiteral("아크메이지(불,독)"), 229, QStringLiteral("123456789"),
             standin::NexonApi::symbolsFor(610, 0)});
    // The power is given with thousands separators, so the "10억 1만 2345" expected on the card also
    // shows that they are removed before the number is formatted.
    api.add({hero, QStringLiteral("히어로"), 270, QStringLiteral("1,000,012,345"),
             standin::NexonApi::symbolsFor(1320, 700)});
}

QString shown(const Drawing &items, const QString &role)
{
    // A role missing from the drawing gives a null string, so a comparison with a non-empty
    // expected text fails instead of dereferencing null.
    const Drawn *found = findRole(items, role);
    return found ? found->shown : QString();
}

// The settings menu's first line.
QString statusLine(Harness &h)
{
    // The menu is opened anew on each call and the last popped one is read, so the line reflects
    // the state at this moment and not that of an earlier menu.
    h.menus().showSettingsMenu();
    return h.popped.empty() || h.popped.back().titles.isEmpty() ? QString() : h.popped.back().titles.front();
}

// The settings of one test: every run of the parts in it keeps its settings there.
class ApiProfile : public ::testing::Test {
protected:
    QByteArray settingsFile()
    {
        // Values may still be held in memory, so they are written out before the file is read. A
        // file that cannot be opened gives an empty array, which makes a check that something is
        // absent pass by itself; pair such a check with one for something present.
        store.settings.sync();
        QFile file(store.settings.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void clearApiState()
    {
        store.settings.remove<Setting::NexonCalls>();
        store.settings.remove<Setting::NexonCallsDay>();
        store.settings.remove<Setting::NexonOcid>();
        store.settings.remove<Setting::NexonOcidName>();
        store.settings.remove<Setting::ArcaneForce>();
        store.settings.remove<Setting::AuthenticForce>();
    }

    // Googletest builds a new fixture for each test, so nothing passes between tests. As a member,
    // the store also outlives the harnesses in the test body, which hold a pointer to its
    // settings.
    TestSettings store;
};

TEST_F(ApiProfile, PersonalCardFor230And270CharactersComesFromTheApi)
{
    struct {
        QString name;
        qint64 level;
        const char *header;
        const char *power;
        qint64 force;
        const char *label;
    } const cases[] = {
        {maple, 230, "Lv.230  아크메이지(불,독)", "1억 2345만 6789", 610, "아케인포스"},
        {hero, 270, "Lv.270  히어로", "10억 1만 2345", 700, "어센틱포스"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        Harness h(c.name, nullptr, apiKey, nullptr, &store.settings);
        addCharacters(h.api);
        h.model().setLevel(c.level);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.runningLookup());
        ASSERT_TRUE(h.waitForFetch());
        EXPECT_EQ(h.made, 0) << "no recommendation service is asked while a key is set";
        const std::optional<rules::Advice> advice = h.model().advice();
        ASSERT_TRUE(advice);
        EXPECT_EQ(advice->source, rules::Source::Api);
        EXPECT_EQ(advice->have, c.force);
        EXPECT_FALSE(advice->shortOfForce);
        const Drawing items = Card(h.model()).body();
        EXPECT_EQ(shown(items, QStringLiteral("header")), QString::fromUtf8(c.header))
            << "the game's level, not the API's";
        // Beside the class, what comes next, or the character's name when nothing does.
        if (advice->next) {
            EXPECT_TRUE(shown(items, QStringLiteral("headerRight")).startsWith(QStringLiteral("다음")));
        } else {
            EXPECT_EQ(shown(items, QStringLiteral("headerRight")), c.name);
        }
        // The combat power is on the card where its facts row has room, and always in
        // the card's tooltip; the card credits the API.
        const QString power = QString::fromUtf8(c.power);
        EXPECT_TRUE(Card(h.model()).tooltip().contains(power)) << Card(h.model()).tooltip().toStdString();
        if (findRole(items, QStringLiteral("powerValue"))) {
            EXPECT_EQ(shown(items, QStringLiteral("powerValue")), power);
        }
        EXPECT_EQ(shown(items, QStringLiteral("credit")), Texts::apiCredit());
        EXPECT_EQ(shown(items, QStringLiteral("forceLabel")), QString::fromUtf8(c.label));
        EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 %1").arg(c.force));
        EXPECT_EQ(shown(items, QStringLiteral("name")), QString::fromStdString(advice->ground.name));
        EXPECT_LE(advice->ground.need, c.force);

        // A level-up keeps the API's Force and spends no call.
        const int calls = h.api.calls();
        for (int reading = 0; reading < 3; ++reading)
            h.parts->tracker.apply(ScanResult{c.level + 1, ScanReason::None});
        EXPECT_EQ(h.model().level(), c.level + 1);
        ASSERT_TRUE(h.model().advice());
        EXPECT_EQ(h.model().advice()->have, c.force);
        EXPECT_EQ(h.api.calls(), calls);
    }
}

TEST_F(ApiProfile, EachApiFailureHasItsOwnStatusLine)
{
    struct {
        const char *error; // injected; none: an unknown nickname
        const char *says;
        const char *card; // the card's few words for it
    } const cases[] = {
        {"OPENAPI00005", "API 키가 올바르지 않음", "API 키 오류"},
        {nullptr, "그 닉네임의 캐릭터가 없음", "닉네임 없음"},
        {"OPENAPI00009", "API 데이터 준비 중", "데이터 준비 중"},
        {"OPENAPI00010", "게임 점검 중", "게임 점검 중"},
        {"OPENAPI00011", "API 점검 중", "API 점검 중"},
        {"OPENAPI00007", "API 호출 한도 초과", "오늘 호출 한도"},
        {"OPENAPI00001", "API 서버 오류 500", "조회 확인 필요"},
        {"OPENAPI00002", "API 키에 권한 없음", "API 키 오류"},
    };
    std::set<QString> lines;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        Harness h(c.error ? maple : QStringLiteral("없는캐릭터"), nullptr, apiKey, nullptr, &store.settings);
        addCharacters(h.api);
        if (c.error)
            h.api.failWith(QString::fromLatin1(c.error));
        h.model().setLevel(230);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        const QString line = statusLine(h);
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.says))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("오늘 API"))) << line.toStdString();
        lines.insert(line.section(QStringLiteral(" · "), 0, 0));
        EXPECT_EQ(h.noteText(), QString::fromUtf8(c.card));
        EXPECT_EQ(shown(Card(h.model()).body(), QStringLiteral("headerRight")), QString::fromUtf8(c.card));
        clearApiState();
    }
    EXPECT_EQ(lines.size(), std::size(cases)) << "two failures read alike";

    // No server at all.
    Harness h(maple, nullptr, apiKey, nullptr, &store.settings);
    h.api.server().closeAll();
    h.api.failWith(QString());
    h.timeoutMs = 2000;
    QObject::connect(&h.api.server(), &standin::Server::requestReceived, [&h] { h.api.server().closeAll(); });
    h.model().setLevel(230);
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_TRUE(statusLine(h).startsWith(QStringLiteral("API 서버에 연결 못 함"))) << statusLine(h).toStdString();
    EXPECT_EQ(h.noteText(), QStringLiteral("연결 실패"));
}

// A look-up that fails after a good one keeps the Force it gave, with the cause on the card.
TEST_F(ApiProfile, AFailedLookUpKeepsTheLastGoodForce)
{
    for (const char *error : {"OPENAPI00005", "OPENAPI00010", "OPENAPI00007"}) {
        SCOPED_TRACE(error);
        Harness h(maple, nullptr, apiKey, nullptr, &store.settings);
        addCharacters(h.api);
        h.model().setLevel(230);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        ASSERT_TRUE(h.model().profile());
        const qint64 arcane = h.model().profile()->arcane;
        h.api.failWith(QString::fromLatin1(error));
        h.clock += std::chrono::minutes(16);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        ASSERT_TRUE(h.model().profile()) << "the Force read before stays";
        EXPECT_EQ(h.model().profile()->arcane, arcane);
        ASSERT_TRUE(h.model().advice());
        EXPECT_EQ(h.model().advice()->source, rules::Source::Api);
        EXPECT_EQ(h.model().advice()->have, arcane);
        EXPECT_NE(h.noteText(), QString());
        clearApiState();
    }
}

TEST_F(ApiProfile, TheCardNotesAReplyAboutAnotherCharacterInsteadOfShowingIt)
{
    const QString mine = QStringLiteral("테스트캐릭");
    const QString other = QStringLiteral("다른사람");
    Harness h(mine, nullptr, apiKey, nullptr, &store.settings);
    h.api.add({mine, QStringLiteral("비숍"), 230, QStringLiteral("1000"), standin::NexonApi::symbolsFor(650, 0)});
    h.api.add(
        {other, QStringLiteral("히어로"), 281, QStringLiteral("999999999"), standin::NexonApi::symbolsFor(1320, 640)});
    // The kept ocid has passed to another character: the name is looked up again.
    store.settings.set<Setting::NexonOcid>(h.api.ocidOf(other));
    store.settings.set<Setting::NexonOcidName>(mine);
    h.model().setLevel(230);
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.waitForFetch());
    ASSERT_TRUE(h.model().profile());
    EXPECT_EQ(h.model().profile()->name, mine);
    EXPECT_EQ(h.model().profile()->arcane, 650);
    EXPECT_EQ(store.settings.stored<Setting::NexonOcid>().value_or(QString()), h.api.ocidOf(mine));

    // Now the kept ocid and the name itself both stand for another character in the API.
    store.settings.set<Setting::NexonOcid>(h.api.ocidOf(other));
    h.api.pointNameAt(mine, other);
    h.clock += 60s;
    h.profile().reload();
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_FALSE(h.model().profile()) << "nothing of either character is shown as the connected one's";
    EXPECT_EQ(h.noteText(), QStringLiteral("닉네임 불일치"));
    const Drawing items = Card(h.model()).body();
    for (const Drawn &item : items) {
        EXPECT_FALSE(item.shown.contains(QStringLiteral("히어로"))) << item.shown.toStdString();
        EXPECT_FALSE(item.shown.contains(QStringLiteral("9억"))) << item.shown.toStdString();
    }
    EXPECT_FALSE(store.settings.has<Setting::NexonOcid>()) << "the ocid that names another is not kept";
    EXPECT_TRUE(statusLine(h).startsWith(QStringLiteral("API가 다른 캐릭터를 알려 줌"))) << statusLine(h).toStdString();
}

TEST_F(ApiProfile, ReloadWaitsAMinuteAndTheAutomaticRefreshAboutFifteen)
{
    Harness h(maple, nullptr, apiKey, nullptr, &store.settings);
    addCharacters(h.api);
    h.model().setLevel(230);
    h.profile().refreshWhenDue();
    ASSERT_TRUE(h.waitForFetch());
    const int calls = h.api.calls();
    EXPECT_EQ(h.profile().status().secondsUntilReload, 60);
    EXPECT_EQ(h.profile().status().secondsUntilAutomaticFetch, 900);
    h.clock += 59s;
    h.profile().reload();
    h.profile().refreshWhenDue();
    EXPECT_FALSE(h.profile().status().fetching);
    h.clock += 1s;
    h.profile().reload();
    ASSERT_TRUE(h.profile().status().fetching);
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.api.calls(), calls + 3) << "the ocid is kept: three calls a refresh";
}

TEST_F(ApiProfile, CallsSpentTodayAreCountedAcrossARestartUntilMidnightInKorea)
{
    // 23:59:00 KST on a day.
    const CalendarTime lateEvening = CalendarTime(std::chrono::seconds(1'797'000'000 / 86400 * 86400 + 15 * 3600 - 60));
    {
        Harness h(maple, nullptr, apiKey, nullptr, &store.settings);
        addCharacters(h.api);
        h.calendar = lateEvening;
        h.model().setLevel(230);
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.waitForFetch());
        EXPECT_EQ(h.api.calls(), 4);
        EXPECT_TRUE(statusLine(h).endsWith(QStringLiteral("오늘 API 4회 사용"))) << statusLine(h).toStdString();
    }
    // A new run the same evening: the count goes on, and so does the kept ocid.
    Harness again(maple, nullptr, apiKey, nullptr, &store.settings);
    addCharacters(again.api);
    again.calendar = lateEvening + 30s;
    EXPECT_EQ(again.profile().status().apiCallsToday, 4);
    // The day is the calendar's: the refresh clock (counted from the machine's start)
    // moving on by a day changes nothing.
    again.clock += 24h;
    EXPECT_EQ(again.profile().status().apiCallsToday, 4);
    EXPECT_TRUE(statusLine(again).endsWith(QStringLiteral("오늘 API 4회 사용"))) << statusLine(again).toStdString();
    // After midnight in Korea (15:00 UTC) the day starts at 0.
    again.calendar = lateEvening + 60s;
    EXPECT_EQ(again.profile().status().apiCallsToday, 0);
    EXPECT_EQ(ApiCallCount::dayOf(lateEvening + 59s), ApiCallCount::dayOf(lateEvening));
    EXPECT_NE(ApiCallCount::dayOf(lateEvening + 60s), ApiCallCount::dayOf(lateEvening));
}

// The day's count as the file holds it: any run of digits is read, a count beyond any
// key's daily quota stands at the bound, and a further call never makes it start over.
TEST_F(ApiProfile, TheDaysCallCountIsBoundedAndNeverStartsOverByItself)
{
    const CalendarTime now = CalendarTime(std::chrono::seconds(1'800'000'000));
    const qint64 bound = ApiCallCount::largest;
    CharacterSettings counted(store.settings);
    struct {
        QString stored;
        qint64 read;
        qint64 afterACall;
    } const cases[] = {
        {QStringLiteral("41"), 41, 42},
        {QStringLiteral(" 0041 "), 41, 42},
        {QString::number(bound - 1), bound - 1, bound},
        {QString::number(bound), bound, bound},
        {QStringLiteral("1234567890123456789"), bound, bound},
        {QStringLiteral("99999999999999999999999999"), bound, bound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        store.settings.set<Setting::NexonCallsDay>(ApiCallCount::dayOf(now));
        store.settings.setText<Setting::NexonCalls>(c.stored);
        EXPECT_EQ(counted.callsOn(now), c.read);
        counted.addCall(now);
        EXPECT_EQ(counted.callsOn(now), c.afterACall);
    }
}

TEST_F(ApiProfile, TheKeyIsKeptInTheSecretServiceOrForTheRunButNeverInTheSettingsFile)
{
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        auto keyring = std::make_shared<Keyring>();
        keyring->available = available;
        {
            Harness h(maple, nullptr, std::nullopt, keyring, &store.settings);
            addCharacters(h.api);
            ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->readsAnswered == 1; }));
            EXPECT_FALSE(h.profile().status().usesApi);
            h.keyAnswers.push_back({ApiKeyAnswer::Save, apiKey});
            h.menus().enterApiKey();
            ASSERT_TRUE(h.profile().status().usesApi);
            const Texts::KeyPlace wanted = available ? Texts::KeyPlace::SecretService : Texts::KeyPlace::ThisRun;
            EXPECT_TRUE(QTest::qWaitFor([&] { return h.profile().apiKey().place() == wanted; }));
            // The dialog says where the key is the next time.
            h.menus().enterApiKey();
            ASSERT_EQ(h.keyAsked.size(), 2u);
            EXPECT_EQ(h.keyAsked[1], std::make_pair(true, wanted));
            EXPECT_EQ(keyring->stored, available ? std::optional<QString>(apiKey) : std::nullopt);

            h.model().setLevel(230);
            h.profile().refreshWhenDue();
            ASSERT_TRUE(h.waitForFetch());
            ASSERT_TRUE(h.model().profile());
            const QByteArray file = settingsFile();
            EXPECT_TRUE(file.contains("nexonOcid")) << "the settings file in use";
            EXPECT_FALSE(file.contains(apiKey.toLatin1())) << file.toStdString();
        }
        // The next run has the key again only from the Secret Service.
        Harness next(maple, nullptr, std::nullopt, keyring, &store.settings);
        EXPECT_TRUE(QTest::qWaitFor([&] { return keyring->readsAnswered == 2; }));
        EXPECT_EQ(next.profile().status().usesApi, available);
        // Removing the key removes it from the Secret Service too.
        if (available) {
            next.keyAnswers.push_back({ApiKeyAnswer::Remove, QString()});
            next.menus().enterApiKey();
            EXPECT_FALSE(next.profile().status().usesApi);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !keyring->stored; }));
        }
        clearApiState();
    }
}

// A key that the Secret Service hands over while the service is being asked: the fetch from
// the service is dropped, the API is asked at once, and the status line is the API's.
TEST_F(ApiProfile, AKeyArrivingFromTheKeyringTakesOverFromTheService)
{
    auto keyring = std::make_shared<Keyring>();
    keyring->stored = apiKey;
    Harness h(maple, nullptr, std::nullopt, keyring, &store.settings);
    addCharacters(h.api);
    h.server.enqueue(replyScript(maple, 230, 600, 2000));
    h.model().setLevel(230);
    h.profile().refreshWhenDue();
    ASSERT_EQ(h.made, 1) << "no key yet: the service is asked";
    ASSERT_TRUE(h.runningFetch());

    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->readsAnswered == 1; }));
    EXPECT_TRUE(h.profile().status().usesApi);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.fetching() && h.model().profile().has_value(); }, 10000));
    EXPECT_EQ(h.api.calls(), 4);
    EXPECT_FALSE(h.model().personal()) << "the service's late reply is not shown";
    EXPECT_EQ(h.model().profile()->arcane, 610);
    EXPECT_TRUE(statusLine(h).startsWith(QStringLiteral("조회 완료 · 15분 후 갱신"))) << statusLine(h).toStdString();
    EXPECT_TRUE(statusLine(h).endsWith(QStringLiteral("오늘 API 4회 사용"))) << statusLine(h).toStdString();
}

TEST_F(ApiProfile, TypedForcesAreStoredAsPlainNumbersAndUnreadableOnesCountAsNotSet)
{
    struct {
        const char *arcane;
        const char *authentic;
        std::optional<qint64> readArcane;
        std::optional<qint64> readAuthentic;
    } const cases[] = {
        {"1320", " 700 ", 1320, 700},
        {"abc", "-5", std::nullopt, std::nullopt},
        {"1.5", "", std::nullopt, std::nullopt},
        {"12abc", "99999999999999999999", std::nullopt, std::nullopt},
        {"0x10", "1e3", std::nullopt, std::nullopt},
        // What the dialog takes, and nothing more: leading zeros, at most 99,999.
        {"000300", "100000", 300, std::nullopt},
        {"123456789012345678", "0099999", std::nullopt, 99999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arcane);
        store.settings.setText<Setting::ArcaneForce>(QString::fromUtf8(c.arcane));
        store.settings.setText<Setting::AuthenticForce>(QString::fromUtf8(c.authentic));
        Harness h(maple, nullptr, std::nullopt, nullptr, &store.settings);
        EXPECT_EQ(h.model().typedForce().arcane, c.readArcane);
        EXPECT_EQ(h.model().typedForce().authentic, c.readAuthentic);
        h.model().setLevel(233);
        ASSERT_TRUE(h.model().advice());
        EXPECT_EQ(h.model().advice()->source, c.readArcane ? rules::Source::Typed : rules::Source::Table);
        if (!c.readArcane) {
            EXPECT_EQ(groundName(h.model()), rowName(h.model(), 233));
        }
    }

    // Through the dialog: numbers as plain integers, an empty field removes its entry.
    Harness h(maple, nullptr, std::nullopt, nullptr, &store.settings);
    h.forceAnswers.push_back(TypedForce{880, std::nullopt});
    h.menus().enterForce();
    ASSERT_EQ(h.forceAsked.size(), 1u);
    EXPECT_EQ(h.model().typedForce(), (TypedForce{880, std::nullopt}));
    const QByteArray file = settingsFile();
    EXPECT_TRUE(file.contains("arcaneForce=880\n")) << file.toStdString();
    EXPECT_FALSE(file.contains("authenticForce"));
    // Cancelled: nothing changes.
    h.menus().enterForce();
    EXPECT_EQ(h.model().typedForce(), (TypedForce{880, std::nullopt}));
}

} // namespace

namespace {

// Whether the process stays dumpable (a core dump could be written, another process of
// the user could read its memory) after `hold` runs: asked in a child process, so that
// this one is left as it was.
bool dumpableAfter(const std::function<void()> &hold)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // From a dumpable start, whatever this test process held before.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        hold();
        ::_exit(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 1;
}

} // namespace

// Once the process holds an API key it cannot be dumped, unless the environment asks for
// core dumps to debug it.
TEST(ApiKeyMemory, HoldingAKeyMakesTheProcessUndumpableUnlessDumpsAreAskedFor)
{
    struct {
        const char *what;
        std::optional<QString> environmentKey;
        bool typed;
        const char *dumps; // MAPLE_HUNT_CORE_DUMPS, when set
        bool dumpable;
    } const cases[] = {
        {"no key", std::nullopt, false, nullptr, true},
        {"a key from the environment", apiKey, false, nullptr, false},
        {"a key typed in", std::nullopt, true, nullptr, false},
        {"a key, dumps asked for", apiKey, true, "1", true},
        {"a key, dumps not asked for", apiKey, false, "0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dumpableAfter([&c] {
                      if (c.dumps)
                          qputenv("MAPLE_HUNT_CORE_DUMPS", c.dumps);
                      ApiKey key(nullptr, c.environmentKey);
                      if (c.typed)
                          key.set(apiKey);
                  }),
                  c.dumpable);
    }
}
