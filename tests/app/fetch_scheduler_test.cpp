// The one scheduler of the character's fetches over a source the test answers by hand:
// one fetch at a time, the waits after answers and failures with their back-off, the
// generation that drops overtaken outcomes, and the day's quota. No socket is opened.

#include "app/api_call_count.h"
#include "app/character_settings.h"
#include "app/fetch_scheduler.h"
#include "app_parts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
namespace Setting = platform::Setting;

namespace {

// A source that records what it is asked and reports what the test tells it to.
class FakeSource : public CharacterSource {
public:
    explicit FakeSource(Pace pace)
        : pace_(pace)
    {
    }
    Pace pace() const override { return pace_; }
    void fetch(const CharacterRequest &request, Reports reports) override
    {
        asked.push_back(request);
        reports_.push_back(std::move(reports));
    }
    void cancel() override { ++cancels; }

    // The fetch started `which`-th (the last one by default) sends `calls` requests, then ends.
    void end(const CharacterOutcome &outcome, int calls = 0, std::size_t which = SIZE_MAX)
    {
        Reports &reports = reports_.at(which == SIZE_MAX ? reports_.size() - 1 : which);
        for (int i = 0; i < calls; ++i)
            reports.sent();
        reports.done(outcome);
    }

    std::vector<CharacterRequest> asked;
    int cancels = 0;

private:
    Pace pace_;
    std::vector<Reports> reports_;
};

CharacterSource::Pace servicePace()
{
    CharacterSource::Pace pace;
    pace.fresh = 900s;
    pace.reloadAfterAnswer = 30s;
    pace.reloadAfterFailure = 60s;
    pace.firstRetry = 60s;
    pace.levelBound = true;
    return pace;
}

CharacterSource::Pace apiPace()
{
    CharacterSource::Pace pace = servicePace();
    pace.fresh = 15min;
    pace.reloadAfterAnswer = 60s;
    pace.mostCallsPerFetch = 6;
    pace.levelBound = false;
    return pace;
}

const CharacterOutcome answered = CharacterFound{};
const CharacterOutcome serverDown = CharacterFailure{LoadResult::Cause::Status, 500, QString()};

CharacterOutcome apiFailure(ApiOutcome::Kind kind)
{
    return CharacterFailure{kind, 400, QString()};
}

struct Scheduling {
    Scheduling()
        : scheduler(
            settings, FetchScheduler::Clocks{[this] { return now; }, [this] { return calendar; }},
            [this](const CharacterRequest &request, const CharacterOutcome &outcome) {
                published.push_back({request, outcome});
                return publishes;
            },
            [this] { ++ended; })
    {
    }

    bool start(CharacterSource &source, bool manual = false)
    {
        return scheduler.start(source, CharacterRequest{QStringLiteral("Hero12"), 275, manual});
    }

    // Seconds from now until the next automatic fetch.
    qint64 automaticWait() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(scheduler.nextAutomatic() - now).count();
    }
    qint64 reloadWait() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(scheduler.nextReload() - now).count();
    }

    TestSettings store;
    CharacterSettings settings{store.settings};
    TimePoint now = TimePoint(1000h);
    // 10:00 in Korea.
    CalendarTime calendar = CalendarTime(std::chrono::seconds(1'800'000'000 / 86400 * 86400 + 3600));
    bool publishes = true;
    std::vector<std::pair<CharacterRequest, CharacterOutcome>> published;
    int ended = 0;
    FetchScheduler scheduler;
};

} // namespace

TEST(FetchScheduler, OneFetchAtATimeAndTheWaitsAfterAnAnswer)
{
    struct Case {
        const char *what;
        CharacterSource::Pace pace;
        CharacterOutcome outcome;
        qint64 automatic;
        qint64 reload;
    };
    const Case cases[] = {
        {"a service's reply with its time to live", servicePace(), CharacterFound{{}, Reply{}, 120s}, 120, 30},
        {"a service's reply at its shortest time to live", servicePace(), CharacterFound{{}, Reply{}, 1s}, 1, 30},
        {"an API profile: the source's own pace", apiPace(), answered, 900, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scheduling s;
        FakeSource source(c.pace);
        ASSERT_TRUE(s.start(source));
        EXPECT_TRUE(s.scheduler.fetching());
        EXPECT_FALSE(s.start(source)) << "a second fetch while one runs";
        EXPECT_FALSE(s.start(source, true));
        EXPECT_EQ(source.asked.size(), 1u);

        source.end(c.outcome);
        EXPECT_FALSE(s.scheduler.fetching());
        ASSERT_EQ(s.published.size(), 1u);
        EXPECT_EQ(s.published[0].first.nickname, QStringLiteral("Hero12"));
        EXPECT_EQ(s.ended, 1);
        EXPECT_EQ(s.automaticWait(), c.automatic);
        EXPECT_EQ(s.reloadWait(), c.reload);
        EXPECT_EQ(s.scheduler.secondsUntil(source, false), c.automatic);

        // Neither fetch starts before its wait is over; each does from then on.
        const TimePoint answeredAt = s.now;
        for (const bool manual : {false, true}) {
            const qint64 wait = manual ? c.reload : c.automatic;
            s.now = answeredAt + std::chrono::seconds(wait - 1);
            EXPECT_FALSE(s.scheduler.due(source, manual)) << manual;
            s.now = answeredAt + std::chrono::seconds(wait);
            EXPECT_TRUE(s.scheduler.due(source, manual)) << manual;
        }
    }
}

// Failures in a row wait 1, 2, 4, 8 and then 15 minutes, or longer where the failure asks
// for it; the player's 새로고침 may fetch a minute after any failure.
TEST(FetchScheduler, FailuresInARowBackOffToAQuarterOfAnHour)
{
    struct Case {
        const char *what;
        CharacterOutcome failure;
        std::vector<qint64> waits; // after the 1st, 2nd, ... failure in a row
    };
    const Case cases[] = {
        {"service status 500", serverDown, {60, 120, 240, 480, 900, 900, 900}},
        {"API server error", apiFailure(ApiOutcome::Kind::ServerError), {60, 120, 240, 480, 900, 900}},
        {"API quota spent", apiFailure(ApiOutcome::Kind::QuotaSpent), {3600, 3600, 3600}},
        {"API: no such character", apiFailure(ApiOutcome::Kind::NoCharacter), {900, 900}},
        {"API key refused", apiFailure(ApiOutcome::Kind::BadKey), {900, 900}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scheduling s;
        FakeSource source(std::holds_alternative<LoadResult::Cause>(std::get<CharacterFailure>(c.failure).why)
                              ? servicePace()
                              : apiPace());
        std::vector<qint64> waits;
        for (std::size_t n = 0; n < c.waits.size(); ++n) {
            ASSERT_TRUE(s.start(source)) << n;
            source.end(c.failure);
            waits.push_back(s.automaticWait());
            EXPECT_EQ(s.reloadWait(), 60);
            EXPECT_FALSE(s.scheduler.due(source, false));
            s.now = s.scheduler.nextAutomatic();
        }
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(s.scheduler.failuresInARow(), int(c.waits.size()));
    }
}

TEST(FetchScheduler, AnAnswerOrTheReloadStartsTheBackOffAgain)
{
    const std::pair<const char *, bool> ways[] = {{"an answer", false}, {"the player's 새로고침", true}};
    for (const auto &[what, reload] : ways) {
        SCOPED_TRACE(what);
        Scheduling s;
        FakeSource source(servicePace());
        for (int n = 0; n < 3; ++n) {
            ASSERT_TRUE(s.start(source));
            source.end(serverDown);
            s.now = s.scheduler.nextAutomatic();
        }
        ASSERT_EQ(s.scheduler.failuresInARow(), 3);
        if (reload) {
            ASSERT_TRUE(s.start(source, true));
            EXPECT_EQ(s.scheduler.failuresInARow(), 0);
            source.end(serverDown);
        } else {
            ASSERT_TRUE(s.start(source));
            source.end(CharacterFound{{}, Reply{}, 5s});
            EXPECT_EQ(s.scheduler.failuresInARow(), 0);
            s.now = s.scheduler.nextAutomatic();
            ASSERT_TRUE(s.start(source));
            source.end(serverDown);
        }
        EXPECT_EQ(s.automaticWait(), 60) << "the chain starts again";
    }
}

TEST(FetchScheduler, AnOvertakenFetchEndsWithoutPublishingOrSchedulingAndLeavesTheNewOneRunning)
{
    Scheduling s;
    FakeSource source(servicePace());
    ASSERT_TRUE(s.start(source));
    const qint64 generation = s.scheduler.generation();

    s.scheduler.restart();
    EXPECT_EQ(s.scheduler.generation(), generation + 1);
    EXPECT_EQ(source.cancels, 1);
    EXPECT_FALSE(s.scheduler.fetching());
    ASSERT_TRUE(s.start(source)) << "a new fetch may start at once";

    source.end(answered, 0, 0);
    EXPECT_TRUE(s.published.empty()) << "the old outcome is dropped";
    EXPECT_EQ(s.ended, 1);
    EXPECT_TRUE(s.scheduler.fetching()) << "the new fetch still runs";
    EXPECT_EQ(s.scheduler.nextAutomatic(), distantPast);

    source.end(serverDown, 0, 1);
    EXPECT_EQ(s.published.size(), 1u);
    EXPECT_FALSE(s.scheduler.fetching());
    EXPECT_EQ(s.automaticWait(), 60);

    // A restart keeps the count of failures; starting over (another character) does not.
    s.scheduler.restart();
    EXPECT_EQ(s.scheduler.nextAutomatic(), distantPast);
    EXPECT_EQ(s.scheduler.failuresInARow(), 1);
    s.scheduler.startOver();
    EXPECT_EQ(s.scheduler.failuresInARow(), 0);
}

TEST(FetchScheduler, AnOutcomeThePublisherDropsSchedulesNothing)
{
    Scheduling s;
    s.publishes = false;
    FakeSource source(servicePace());
    ASSERT_TRUE(s.start(source));
    source.end(serverDown);
    EXPECT_EQ(s.published.size(), 1u);
    EXPECT_FALSE(s.scheduler.fetching());
    EXPECT_EQ(s.scheduler.nextAutomatic(), distantPast);
    EXPECT_EQ(s.scheduler.nextReload(), distantPast);
    EXPECT_EQ(s.scheduler.failuresInARow(), 0);
}

// Calls a source sends are counted on the day's quota; automatic fetches stop once one
// more could pass nine tenths of it, the player's own once it could pass the quota; a
// source that counts no calls is never held back.
TEST(FetchScheduler, TheDaysQuotaHoldsAutomaticFetchesBackFirst)
{
    struct Case {
        qint64 calls; // counted today before
        std::optional<qint64> quota; // the setting; nothing: the development key's 1,000
        bool automatic;
        bool manual;
    };
    const Case cases[] = {
        {0, std::nullopt, true, true},
        {894, std::nullopt, true, true},
        {895, std::nullopt, false, true},
        {994, std::nullopt, false, true},
        {995, std::nullopt, false, false},
        {995, 20000, true, true},
        {17995, 20000, false, true},
        {3, 10, true, true},
        {4, 10, false, true},
        {0, 0, true, true}, // 0 is no quota: the development key's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.calls << " of " << c.quota.value_or(-1));
        Scheduling s;
        s.store.settings.set<Setting::NexonCallsDay>(ApiCallCount::dayOf(s.calendar));
        s.store.settings.set<Setting::NexonCalls>(c.calls);
        if (c.quota)
            s.store.settings.set<Setting::NexonDailyQuota>(*c.quota);
        FakeSource api(apiPace());
        FakeSource service(servicePace());
        EXPECT_EQ(s.scheduler.due(api, false), c.automatic);
        EXPECT_EQ(s.scheduler.due(api, true), c.manual);
        EXPECT_EQ(s.scheduler.heldByQuota(api, false), !c.automatic);
        EXPECT_TRUE(s.scheduler.due(service, false));
        // While held back, the wait is until the day turns in Korea (at 10:00, 14 hours).
        EXPECT_EQ(s.scheduler.secondsUntil(api, false), c.automatic ? 0 : 14 * 3600);
    }

    // Each call of a fetch counts, answered or not, cancelled or not.
    Scheduling s;
    FakeSource api(apiPace());
    ASSERT_TRUE(s.start(api));
    s.scheduler.restart();
    api.end(apiFailure(ApiOutcome::Kind::Cancelled), 2);
    ASSERT_TRUE(s.start(api));
    api.end(answered, 4);
    EXPECT_EQ(s.scheduler.callsToday(), 6);
    s.calendar += 14h;
    EXPECT_EQ(s.scheduler.callsToday(), 0) << "a new day in Korea";
}

// The day's quota as a player writes it in the file: a whole number from 1 on, leading
// zeros and spaces fine, standing at the bound when it says more; anything else leaves
// the development key's 1,000.
TEST(FetchScheduler, TheDaysQuotaIsReadAsThePlayerWritesIt)
{
    const qint64 bound = platform::Setting::NexonDailyQuota::largest;
    const struct {
        const char *stored;
        qint64 quota;
    } cases[] = {
        {"20000", 20000}, {" 020000 ", 20000}, {"1", 1},     {"99999999999999999999999", bound},
        {"0", 1000},      {"000", 1000},       {"-5", 1000}, {"2e4", 1000},
        {"20,000", 1000}, {"lots", 1000},      {"", 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        Scheduling s;
        s.store.settings.setText<Setting::NexonDailyQuota>(QString::fromLatin1(c.stored));
        EXPECT_EQ(s.scheduler.dailyQuota(), c.quota);
    }
}
