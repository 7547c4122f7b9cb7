#include "character.h"
#include "config.h"
#include "grounds.h"
#include "nexon_decode.h"
#include "rate_limiter.h"
#include "request_body.h"

#include <gtest/gtest.h>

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

class GroundsChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto loaded = Grounds::load(MAPLE_SERVICE_GROUNDS, &error);
        ASSERT_TRUE(loaded) << error;
        grounds_.emplace(std::move(*loaded));
    }
    std::optional<Grounds> grounds_;
};

// Force tiers from the facts: 세르니움 30, 불타는 세르니움 50 (both from 260), 호텔 아르크스 70/100
// (265), 오디움 130-200 (270), 도원경 230-300 (275), 아르테리아 330-400 (280), 카르시온 430-500 (285).
TEST_F(GroundsChoice, EfficiencyIsTheStrongestOpenTierTheForceMeets)
{
    struct Case {
        std::int64_t level, force, efficiencyNeed, terrainNeed;
        const char *efficiencyMap;
    };
    for (const Case &c :
         {Case{260, 30, 30, 30, "왕립 도서관 제6구역"}, Case{260, 1000, 50, 30, "불타는 왕립 도서관 제6구역"},
          Case{264, 99, 50, 30, "불타는 왕립 도서관 제6구역"}, Case{265, 100, 100, 50, "종착지 없는 횡단열차1"},
          Case{275, 250, 230, 230, "생기가 돌아오는 봄 2"}, Case{279, 280, 280, 260, "색깔이 옅은 가을 2"},
          Case{284, 1320, 400, 330, "최상층 통로 2"}, Case{289, 500, 500, 430, "가라앉은 유적지 3"},
          Case{289, 429, 400, 360, "최상층 통로 2"}}) {
        const Recommendation r = grounds_->recommend(c.level, c.force);
        SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.force));
        ASSERT_TRUE(r.efficiency && r.terrain);
        EXPECT_EQ(r.minimum, 30);
        EXPECT_EQ(r.efficiency->need, c.efficiencyNeed);
        EXPECT_EQ(r.efficiency->map, c.efficiencyMap);
        EXPECT_EQ(r.terrain->need, c.terrainNeed);
        EXPECT_LE(r.terrain->need, r.efficiency->need);
    }
}

TEST_F(GroundsChoice, TerrainIsTheTablesKindOneGroundWhenTheForceMeetsIt)
{
    // The table's 편한 지형 at 275 is 생기가 돌아오는 봄 3 (230).
    const Recommendation r = grounds_->recommend(275, 300);
    ASSERT_TRUE(r.terrain);
    EXPECT_EQ(r.terrain->map, "생기가 돌아오는 봄 3");
    EXPECT_EQ(r.terrain->need, 230);
    EXPECT_EQ(r.efficiency->need, 300);
}

TEST_F(GroundsChoice, ShortOfTheMinimumOrOutsideTheLevelsGivesNoPlaces)
{
    for (auto [level, force] :
         {std::pair<std::int64_t, std::int64_t>{270, 29}, {289, 0}, {259, 1000}, {290, 1000}, {10, 0}}) {
        const Recommendation r = grounds_->recommend(level, force);
        EXPECT_FALSE(r.efficiency || r.terrain) << level << " " << force;
        EXPECT_EQ(r.minimum, 30);
    }
}

TEST(GroundsFile, RefusesMalformedOrIncompleteFiles)
{
    std::string error;
    EXPECT_FALSE(Grounds::parse("tier\t260\tthirty\t세르니움\tmap\n", &error));
    EXPECT_FALSE(Grounds::parse("tier\t260\t30\t세르니움\tmap\n", &error)); // no terrain lines
    EXPECT_NE(error.find("terrain"), std::string::npos);
    EXPECT_FALSE(Grounds::parse("bogus\n", &error));
}

struct UpstreamCase {
    const char *label;
    int which; // 0 id, 1 basic, 2 stat, 3 symbol
    std::string body;
    std::int64_t expected; // -1: a fault
};

class NexonDecode : public ::testing::TestWithParam<UpstreamCase> { };

TEST_P(NexonDecode, TakesTheDocumentedShapeAndNamesWhatIsMissing)
{
    const UpstreamCase &c = GetParam();
    std::int64_t value = -1;
    std::string fault;
    const auto take = [&](const auto &decoded) {
        using V = std::decay_t<decltype(decoded)>;
        if (const auto *f = std::get_if<nexon::Fault>(&decoded))
            fault = f->what;
        else if constexpr (std::is_same_v<V, nexon::Decoded<nexon::Basic>>)
            value = std::get<nexon::Basic>(decoded).level;
        else if constexpr (std::is_same_v<V, nexon::Decoded<std::string>>)
            value = static_cast<std::int64_t>(std::get<std::string>(decoded).size());
        else
            value = std::get<std::int64_t>(decoded);
    };
    switch (c.which) {
    case 0:
        take(nexon::ocid(c.body));
        break;
    case 1:
        take(nexon::basic(c.body));
        break;
    case 2:
        take(nexon::combatPower(c.body));
        break;
    default:
        take(nexon::authenticForce(c.body));
        break;
    }
    if (c.expected < 0) {
        EXPECT_EQ(value, -1);
        EXPECT_FALSE(fault.empty());
    } else {
        EXPECT_EQ(value, c.expected) << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NexonDecode,
    ::testing::Values(
        UpstreamCase{"ocid", 0, R"({"ocid":"abc123"})", 6}, UpstreamCase{"ocid_missing", 0, R"({"id":"abc"})", -1},
        UpstreamCase{"ocid_number", 0, R"({"ocid":5})", -1}, UpstreamCase{"not_json", 0, "<html>", -1},
        UpstreamCase{"basic", 1, R"({"character_name":"Hero","character_class":"히어로","character_level":275})", 275},
        UpstreamCase{"basic_level_string", 1,
                     R"({"character_name":"Hero","character_class":"히어로","character_level":"275"})", 275},
        UpstreamCase{"basic_level_missing", 1, R"({"character_name":"Hero","character_class":"히어로"})", -1},
        UpstreamCase{"basic_class_null", 1, R"({"character_name":"Hero","character_class":null,"character_level":275})",
                     -1},
        UpstreamCase{"basic_level_absurd", 1,
                     R"({"character_name":"Hero","character_class":"히어로","character_level":99999})", -1},
        UpstreamCase{
            "power", 2,
            R"({"final_stat":[{"stat_name":"STR","stat_value":"4"},{"stat_name":"전투력","stat_value":"123456789"}]})",
            123456789},
        UpstreamCase{"power_fraction", 2, R"({"final_stat":[{"stat_name":"전투력","stat_value":"98765.00"}]})", 98765},
        UpstreamCase{"power_absent", 2, R"({"final_stat":[{"stat_name":"STR","stat_value":"4"}]})", -1},
        UpstreamCase{"power_garbled", 2, R"({"final_stat":[{"stat_name":"전투력","stat_value":"1.2e9"}]})", -1},
        UpstreamCase{"stat_renamed", 2, R"({"stats":[]})", -1},
        UpstreamCase{
            "force_sum", 3,
            R"({"symbol":[{"symbol_name":"아케인심볼 : 소멸의 여로","symbol_force":"220"},{"symbol_name":"어센틱심볼 : 세르니움","symbol_force":"110"},{"symbol_name":"어센틱심볼 : 아르크스","symbol_force":"70"}]})",
            180},
        UpstreamCase{"force_none", 3, R"({"symbol":[]})", 0},
        UpstreamCase{"force_value_missing", 3, R"({"symbol":[{"symbol_name":"어센틱심볼 : 세르니움"}]})", -1},
        UpstreamCase{"symbol_missing", 3, R"({"date":"2026-12-17T00:00+09:00"})", -1}),
    [](const auto &info) { return std::string(info.param.label); });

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
