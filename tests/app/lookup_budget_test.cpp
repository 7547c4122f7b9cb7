// What look-ups in the NEXON Open API cost over a day of play: the back-off after failed
// look-ups, the one look-up again of an ocid the API refuses, and the stop near the day's
// quota. The stand-in API counts the calls; the test moves the clocks.

#include "app/api_call_count.h"
#include "profile_harness.h"

#include <QTest>

#include <vector>

using namespace harness;
namespace Setting = platform::Setting;

namespace {

const QString maple = QStringLiteral("단풍사냥꾼");

// 05:00 in Korea (20:00 UTC) on a day.
const CalendarTime earlyMorning = CalendarTime(std::chrono::seconds(1'800'000'000 / 86400 * 86400 + 20 * 3600));

void addCharacter(standin::NexonApi &api)
{
    api.add({maple, QStringLiteral("아크메이지(불,독)"), 229, QStringLiteral("123456789"),
             standin::NexonApi::symbolsFor(610, 0)});
}

// The settings menu's first line.
QString statusLine(Harness &h)
{
    h.menus().showSettingsMenu();
    return h.popped.empty() || h.popped.back().titles.isEmpty() ? QString() : h.popped.back().titles.front();
}

// The player's key and character, level 230 on screen, early in a Korean day.
struct Playing : Harness {
    explicit Playing(platform::AppSettings *store = nullptr)
        : Harness(maple, nullptr, apiKey, nullptr, store)
    {
        addCharacter(api);
        callSpacingMs = 1;
        calendar = earlyMorning;
        model().setLevel(230);
    }

    // Polls every two seconds for `span`, as the poll loop does with the level on screen,
    // letting each look-up end before the next poll; the seconds (from the start) at
    // which look-ups started.
    std::vector<qint64> play(std::chrono::seconds span)
    {
        std::vector<qint64> starts;
        const TimePoint begin = clock;
        const CalendarTime beginDay = calendar;
        for (std::chrono::seconds t{0}; t <= span; t += 2s) {
            clock = begin + t;
            calendar = beginDay + t;
            profile().refreshWhenDue();
            if (!fetching())
                continue;
            starts.push_back(t.count());
            if (!waitForFetch())
                ADD_FAILURE() << "the look-up at " << t.count() << " s did not end";
        }
        return starts;
    }
};

std::vector<qint64> gapsBetween(const std::vector<qint64> &starts)
{
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < starts.size(); ++i)
        gaps.push_back(starts[i] - starts[i - 1]);
    return gaps;
}

} // namespace

// The README promises a few hundred calls on a long day at most: eighteen hours of play,
// answered or failing, stay within 300, and failed look-ups wait 1, 2, 4, 8 and then 15
// minutes between them.
TEST(LookupBudget, ALongDayStaysWithinAFewHundredCallsAndFailuresBackOff)
{
    struct Case {
        const char *what;
        const char *error; // the error every call (or every call to `path`) answers; none: answered
        const char *path;
        bool renewOcid; // every name look-up answers a new ocid
        std::optional<int> mostIdCalls; // name look-ups allowed in the day (nothing: one a failure at most)
    };
    const Case cases[] = {
        {"answered", nullptr, "", false, 1},
        {"the ocid refused (OPENAPI00003 on basic)", "OPENAPI00003", "/character/basic", false, 2},
        {"an ocid that changes at every look-up", "OPENAPI00003", "/character/basic", true, std::nullopt},
        {"server error (OPENAPI00001, HTTP 500)", "OPENAPI00001", "", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Playing h;
        if (c.error)
            h.api.failWith(QString::fromLatin1(c.error), QString::fromLatin1(c.path));
        h.api.renewOcidOnLookup(c.renewOcid);

        const std::vector<qint64> starts = h.play(18h);
        const std::vector<qint64> gaps = gapsBetween(starts);
        // Answered look-ups come every 15 minutes; failed ones wait longer each time, up to 15.
        std::vector<qint64> wanted(gaps.size(), 900);
        if (c.error) {
            const qint64 backOff[] = {60, 120, 240, 480};
            std::copy_n(backOff, std::min<std::size_t>(4, wanted.size()), wanted.begin());
        }
        EXPECT_EQ(gaps, wanted);
        EXPECT_LE(h.api.calls(), 300);
        // A refused ocid is looked up again once in the chain, however often it is refused.
        EXPECT_LE(h.api.calls(QStringLiteral("/id")), c.mostIdCalls.value_or(2 * int(starts.size())));
        RecordProperty(c.what, std::to_string(h.api.calls()));
    }
}

// From 900 of the day's 1,000 calls on, only the player's own 새로고침 calls, and only
// while a look-up still fits within the quota; the status line says so. A larger quota
// set by the player, or the next day in Korea, lets the look-ups go on.
TEST(LookupBudget, AutomaticLookUpsStopNearTheDaysQuota)
{
    TestSettings store;
    store.settings.set<Setting::NexonCallsDay>(QStringLiteral("2027-01-16"));
    Playing h(&store.settings);
    ASSERT_EQ(ApiCallCount::dayOf(h.calendar), QStringLiteral("2027-01-16"));
    store.settings.set<Setting::NexonCalls>(895);

    h.profile().refreshWhenDue();
    EXPECT_FALSE(h.fetching()) << "no automatic look-up this close to the quota";
    h.clock += 1h;
    h.profile().refreshWhenDue();
    EXPECT_FALSE(h.fetching());
    EXPECT_EQ(h.api.calls(), 0);
    const QString stopped = statusLine(h);
    EXPECT_TRUE(stopped.startsWith(QStringLiteral("자동 조회 멈춤"))) << stopped.toStdString();
    EXPECT_TRUE(stopped.endsWith(QStringLiteral("오늘 API 895회 사용"))) << stopped.toStdString();

    // The player's refresh still looks up.
    h.profile().reload();
    ASSERT_TRUE(h.fetching());
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.api.calls(), 4);
    EXPECT_EQ(h.profile().status().apiCallsToday, 899);
    ASSERT_TRUE(h.model().profile());

    // Until a look-up could run past the quota.
    store.settings.set<Setting::NexonCalls>(995);
    h.clock += 1h;
    h.profile().reload();
    h.profile().refreshWhenDue();
    EXPECT_FALSE(h.fetching());
    EXPECT_EQ(h.api.calls(), 4);

    // The player's own quota.
    store.settings.set<Setting::NexonDailyQuota>(20000);
    h.profile().refreshWhenDue();
    EXPECT_TRUE(h.fetching()) << "the quota is read when it is needed";
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.api.calls(), 7);

    // The next day in Korea starts from 0 with the usual quota.
    store.settings.remove<Setting::NexonDailyQuota>();
    store.settings.set<Setting::NexonCalls>(990);
    h.clock += 1h;
    h.profile().refreshWhenDue();
    EXPECT_FALSE(h.fetching());
    h.calendar = earlyMorning + 19h;
    h.profile().refreshWhenDue();
    EXPECT_TRUE(h.fetching());
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.profile().status().apiCallsToday, 3);
}

// A failed look-up's status line names the failure, the wait before the next one (which
// grows with each failure in a row) and the day's calls.
TEST(LookupBudget, TheStatusLineSaysWhenAFailedLookUpIsTriedAgain)
{
    Playing h;
    h.api.failWith(QStringLiteral("OPENAPI00001"));
    QStringList lines;
    for (int failure = 0; failure < 3; ++failure) {
        h.profile().refreshWhenDue();
        ASSERT_TRUE(h.fetching());
        ASSERT_TRUE(h.waitForFetch());
        lines << statusLine(h);
        h.clock = h.profile().scheduler().nextAutomatic();
    }
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("API 서버 오류 500 · 1분 후 재시도 · 오늘 API 1회 사용"),
                           QStringLiteral("API 서버 오류 500 · 2분 후 재시도 · 오늘 API 2회 사용"),
                           QStringLiteral("API 서버 오류 500 · 4분 후 재시도 · 오늘 API 3회 사용")}));
}
