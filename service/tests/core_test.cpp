#include "character.h"
#include "config.h"
#include "manual_clock.h"
#include "rate_limiter.h"
#include "request_body.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shipped_rules.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

struct BodyCase {
    const char *label;
    std::string body;
    bool accepted;
};

class RequestBody : public ::testing::TestWithParam<BodyCase> { };

TEST_P(RequestBody, AcceptsOnlyTheWireForm)
{
    const BodyCase &c = GetParam();
    const HuntRequestParse parsed = parseHuntRequest(c.body);
    EXPECT_EQ(parsed.request.has_value(), c.accepted) << parsed.error;
    if (!c.accepted) {
        EXPECT_FALSE(parsed.error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestBody,
    ::testing::Values(BodyCase{"client_form", R"({"name":"Hero","refresh":false})", true},
                      BodyCase{"hangul", R"({"refresh":true,"name":"용사님"})", true},
                      BodyCase{"extra_member_ignored", R"({"name":"Hero","refresh":true,"x":1})", true},
                      BodyCase{"not_json", "name=Hero", false},
                      BodyCase{"truncated", R"({"name":"Hero","refresh":)", false},
                      BodyCase{"array", R"(["Hero",false])", false},
                      BodyCase{"name_number", R"({"name":12,"refresh":false})", false},
                      BodyCase{"refresh_string", R"({"name":"Hero","refresh":"true"})", false},
                      BodyCase{"refresh_missing", R"({"name":"Hero"})", false},
                      BodyCase{"name_missing", R"({"refresh":false})", false},
                      BodyCase{"name_too_short", R"({"name":"H","refresh":false})", false},
                      BodyCase{"name_too_long", R"({"name":"ABCDEFGHIJKLM","refresh":false})", false},
                      BodyCase{"name_space", R"({"name":"He ro","refresh":false})", false},
                      BodyCase{"name_jamo", R"({"name":"ㄱㄴ","refresh":false})", false},
                      BodyCase{"name_escape_control", R"({"name":"He\u0000ro","refresh":false})", false},
                      BodyCase{"name_lone_surrogate", R"({"name":"He\ud800","refresh":false})", false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Nickname, CountsCharactersNotBytes)
{
    EXPECT_TRUE(validNickname("가나다라마바사아자차카타")); // 12 syllables, 36 bytes
    EXPECT_FALSE(validNickname("가나다라마바사아자차카타파"));
    EXPECT_FALSE(validNickname("\xC0\xAF"
                               "ab")); // overlong encoding
    EXPECT_EQ(nicknameKey("HeRo용사"), "hero용사");
}

// The reply's composition: the level's Force and both Forces, the two grounds the rules
// pick for the character's Forces (or nulls where it can enter none) and the minimum.
TEST(ReplyComposition, CarriesTheForcesAndTheRulesPicks)
{
    struct Case {
        std::int64_t level, arcane, authentic, force;
        bool places;
    };
    for (const Case &c : {Case{200, 30, 0, 30, true}, Case{230, 520, 900, 520, true}, Case{259, 1320, 0, 1320, true},
                          Case{259, 0, 500, 0, false}, Case{260, 1320, 0, 0, true}, Case{264, 1320, 10, 10, true},
                          Case{262, 0, 20, 20, false}, Case{289, 1320, 500, 500, true}, Case{290, 1320, 700, 700, true},
                          Case{299, 0, 0, 0, false}, Case{300, 1320, 700, 700, false}}) {
        SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.arcane) + " / " + std::to_string(c.authentic));
        const Character character{"Hero", "히어로", c.level, 5, c.arcane, c.authentic};
        EXPECT_EQ(forceAtLevel(character), c.force);
        const nlohmann::json body = nlohmann::json::parse(encodeReply(character, shippedRules()));
        EXPECT_EQ(body["level"], c.level);
        EXPECT_EQ(body["force"], c.force);
        EXPECT_EQ(body["arcane"], c.arcane);
        EXPECT_EQ(body["authentic"], c.authentic);
        const rules::Forces forces{c.arcane, c.authentic};
        const rules::Pick efficiency = servicePick(c.level, rules::Kind::Efficiency, forces);
        for (const auto &[member, kind] :
             {std::pair{"terrain", rules::Kind::Terrain}, std::pair{"efficiency", rules::Kind::Efficiency}}) {
            // Grounds from 200 to the table's last level only.
            const nlohmann::json expected = c.level <= rules::lastTableLevel
                ? placeOf(servicePick(c.level, kind, forces))
                : nlohmann::json(nullptr);
            EXPECT_EQ(body[member], expected) << member;
            EXPECT_EQ(body[member].is_object(), c.places) << member;
        }
        // Short of every ground: the minimum is what the ground nearest to reach asks.
        if (efficiency.outcome == rules::Pick::Outcome::ShortOfForce) {
            EXPECT_EQ(body["minimum"], efficiency.chosen.ground->need);
        }
    }
}

TEST(CachedCharacter, KeepsBothForcesAndReadsAnOlderEntryAsAMiss)
{
    const Character c{"용사님", "비숍", 250, 123, 1100, 40};
    const auto back = decodeCached(encodeCached(c, 77));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first.arcane, 1100);
    EXPECT_EQ(back->first.authentic, 40);
    EXPECT_EQ(back->second, 77);
    // The form before the Arcane sum was kept.
    EXPECT_FALSE(decodeCached(R"({"name":"a","job":"b","level":270,"power":1,"force":130,"fetched":5})"));
}

TEST(UpstreamLimit, GrantsABurstThenQueuesThenRefuses)
{
    ManualClock clock(1797519599);
    RateLimiter limiter(clock, 2, 8, std::chrono::milliseconds(1000));
    const auto start = clock.steady();
    ASSERT_EQ(limiter.reserve(4), start);
    ASSERT_EQ(limiter.reserve(4), start);
    const auto queued = limiter.reserve(2); // two more at 2 a second: one second later
    ASSERT_TRUE(queued);
    EXPECT_EQ(*queued - start, std::chrono::seconds(1));
    EXPECT_FALSE(limiter.reserve(1)); // would wait 1.5 s
    clock.advance(10);
    EXPECT_TRUE(limiter.reserve(4)); // idle time refills the burst, not more
    EXPECT_TRUE(limiter.reserve(4));
    EXPECT_FALSE(limiter.reserve(4));
}

TEST(ClientLimit, AllowsTheBurstThenTheRate)
{
    ManualClock clock(0);
    ClientLimiter clients(clock, 1, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(clients.allow("10.1.1.1"));
    EXPECT_FALSE(clients.allow("10.1.1.1"));
    EXPECT_TRUE(clients.allow("10.1.1.2")); // others are unaffected
    clock.advance(1);
    EXPECT_TRUE(clients.allow("10.1.1.1"));
    EXPECT_FALSE(clients.allow("10.1.1.1"));
}

TEST(Settings, FlagsOverTheFileAndBadValuesAreRefused)
{
    const auto dir = std::filesystem::temp_directory_path() / ("maple-hunt-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "service.conf")
            << "# comment\nlisten = 127.0.0.1:9000\nupstream-rate = 50\nredis = redis://127.0.0.1:6379\n";
    }
    std::string error;
    const auto c = parseConfig({"--config", (dir / "service.conf").string(), "--upstream-rate=7"}, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->listen, "127.0.0.1:9000");
    EXPECT_EQ(c->upstreamRate, 7);
    EXPECT_EQ(c->redis, "redis://127.0.0.1:6379");
    EXPECT_FALSE(parseConfig({"--upstream-burst", "2"}, &error));
    EXPECT_FALSE(parseConfig({"--no-such-thing", "1"}, &error));
    EXPECT_TRUE(parseConfig({"--help"}, &error)->help);

    // A configuration written for an older service still starts: the retired daily
    // change-over hour is read, checked and reported, not refused.
    {
        std::ofstream(dir / "old.conf") << "refresh-hour-kst = 6\n";
    }
    const auto old = parseConfig({"--config", (dir / "old.conf").string()}, &error);
    ASSERT_TRUE(old) << error;
    ASSERT_EQ(old->notices.size(), 1u);
    EXPECT_NE(old->notices.front().find("refresh-hour-kst"), std::string::npos);
    EXPECT_FALSE(parseConfig({"--refresh-hour-kst", "24"}, &error));

    // The key file must be private to the service's user; the message never shows the key.
    ::unsetenv("MAPLE_NEXON_API_KEY");
    const auto keyFile = dir / "key";
    std::ofstream(keyFile) << "test_secret_key_value\n";
    ::chmod(keyFile.c_str(), 0644);
    EXPECT_FALSE(readApiKey(keyFile.string(), &error));
    EXPECT_EQ(error.find("test_secret_key_value"), std::string::npos);
    ::chmod(keyFile.c_str(), 0600);
    EXPECT_EQ(readApiKey(keyFile.string(), &error).value_or(""), "test_secret_key_value");
    std::filesystem::remove_all(dir);
}

} // namespace
