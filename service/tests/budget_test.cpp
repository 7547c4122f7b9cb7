// The key's budget as the service spends it: names that do not exist are remembered and
// cost one call, unused calls go back, each client has a small budget of fetches, the day
// has its limit, and a refresh that cannot be fetched still answers from the cache.
#include "service_fixture.h"

#include <nlohmann/json.hpp>

namespace http = boost::beast::http;

namespace {

TEST_F(ServiceFixture, NoSuchCharacterIsRememberedForItsLifetime)
{
    Config c = defaults();
    c.missingSeconds = 300;
    service = startService(c);
    ASSERT_TRUE(service);
    EXPECT_EQ(hunt("Nobody").status, 404);
    EXPECT_EQ(hunt("nobody").status, 404);
    EXPECT_EQ(api.calls(), 1);
    clock.advance(300);
    EXPECT_EQ(hunt("Nobody").status, 404);
    EXPECT_EQ(api.calls(), 2);
}

TEST_F(ServiceFixture, CallsANameDidNotNeedGoBackToTheBudget)
{
    Config c = defaults();
    c.upstreamRate = 0.01; // no refill within the test
    c.upstreamBurst = 5;
    c.queueMs = 0;
    service = startService(c);
    ASSERT_TRUE(service);
    // A missing name takes one of the four calls it reserved; the other three return, so
    // a whole name (four) still fits in the burst of five.
    EXPECT_EQ(hunt("Nobody").status, 404);
    const Exchange found = hunt("Hero");
    EXPECT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(api.calls(), 5);
    const Exchange refused = hunt("Lowbie");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(api.calls(), 5);
}

TEST_F(ServiceFixture, EachClientHasASmallBudgetOfFetchesButNotOfCachedAnswers)
{
    Config c = defaults();
    c.clientMissRate = 0.01;
    c.clientMissBurst = 2;
    service = startService(c);
    ASSERT_TRUE(service);
    EXPECT_EQ(hunt("Many1").status, 200);
    EXPECT_EQ(hunt("Many2").status, 200);
    const Exchange third = hunt("Many3");
    EXPECT_EQ(third.status, 429) << third.body;
    EXPECT_EQ(third.headers.count("Retry-After"), 1u);
    EXPECT_EQ(api.calls(), 8);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hunt("Many1").status, 200); // cached answers cost nothing
    EXPECT_NE(metricsText().find("maple_hunt_events_total{kind=\"client_miss_refused\"} 1"), std::string::npos);
}

TEST_F(ServiceFixture, TheDaysBudgetEndsFetchesUntilTomorrowInKorea)
{
    Config c = defaults();
    c.upstreamDaily = 9;
    service = startService(c);
    ASSERT_TRUE(service);
    EXPECT_EQ(hunt("Many1").status, 200);
    EXPECT_EQ(hunt("Many2").status, 200);
    const Exchange spent = hunt("Many3");
    EXPECT_EQ(spent.status, 503);
    EXPECT_NE(spent.body.find("today"), std::string::npos);
    // Noon KST: twelve hours to the next day.
    EXPECT_EQ(spent.headers.at("Retry-After"), std::to_string(12 * 3600));
    EXPECT_EQ(api.calls(), 8);
    clock.advance(12 * 3600);
    EXPECT_EQ(hunt("Many3").status, 200);
}

TEST_F(ServiceFixture, RefreshAtTheLimitAnswersFromTheCache)
{
    Config c = defaults();
    c.upstreamDaily = 4;
    service = startService(c);
    ASSERT_TRUE(service);
    ASSERT_EQ(hunt("Hero").status, 200);
    clock.advance(120);
    const Exchange refreshed = hunt("Hero", true);
    EXPECT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(nlohmann::json::parse(refreshed.body)["force"], 240);
    EXPECT_EQ(refreshed.headers.at("X-Maple-TTL"), "780");
    EXPECT_EQ(api.calls(), 4);
}

} // namespace
