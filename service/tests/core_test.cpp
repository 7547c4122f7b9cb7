#include "call_spacing.h"
#include "call_times.h"
#include "character.h"
#include "config.h"
#include "nexon_decode.h"
#include "rate_limiter.h"
#include "request_body.h"
#include "rules/grounds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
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

// The reply's composition: the Force of the level's kind, the lowest need at the level and
// the two grounds the grounds library picks for that Force, or nulls.
class ReplyComposition : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto loaded = rules::Grounds::load(MAPLE_SERVICE_GROUNDS, &error);
        ASSERT_TRUE(loaded) << error;
        grounds_.emplace(std::move(*loaded));
    }
    std::optional<rules::Grounds> grounds_;
};

TEST_F(ReplyComposition, CarriesTheLevelsForceAndTheLibrarysPicks)
{
    struct Case {
        std::int64_t level, arcane, authentic, force, minimum;
        bool places;
    };
    for (const Case &c :
         {Case{200, 30, 0, 30, 30, true}, Case{230, 520, 900, 520, 30, true}, Case{259, 1320, 0, 1320, 30, true},
          Case{259, 29, 500, 29, 30, false}, Case{260, 1320, 29, 29, 30, false}, Case{260, 0, 30, 30, 30, true},
          Case{289, 1320, 500, 500, 30, true}, Case{199, 1320, 0, 1320, 0, false}, Case{290, 1320, 700, 700, 30, true},
          Case{299, 1320, 29, 29, 30, false}, Case{300, 1320, 700, 700, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.arcane) + " / " + std::to_string(c.authentic));
        const Character character{"Hero", "히어로", c.level, 5, c.arcane, c.authentic};
        EXPECT_EQ(forceAtLevel(character), c.force);
        const nlohmann::json body = nlohmann::json::parse(encodeReply(character, *grounds_));
        EXPECT_EQ(body["level"], c.level);
        EXPECT_EQ(body["force"], c.force);
        EXPECT_EQ(body["minimum"], c.minimum);
        for (const auto &[member, kind] :
             {std::pair{"terrain", rules::Kind::Terrain}, std::pair{"efficiency", rules::Kind::Efficiency}}) {
            if (!c.places) {
                EXPECT_TRUE(body[member].is_null()) << member;
                continue;
            }
            const rules::Pick pick = grounds_->pick(c.level, kind, c.force);
            ASSERT_EQ(pick.outcome, rules::Pick::Outcome::Chosen);
            EXPECT_EQ(
                body[member],
                (nlohmann::json{{"region", pick.ground.region}, {"map", pick.ground.map}, {"need", pick.ground.force}}))
                << member;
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

struct UpstreamCase {
    const char *label;
    int which; // 0 id, 1 basic, 2 stat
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
    default:
        take(nexon::combatPower(c.body));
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
        UpstreamCase{"stat_renamed", 2, R"({"stats":[]})", -1}),
    [](const auto &info) { return std::string(info.param.label); });

struct SymbolCase {
    const char *label;
    std::string body;
    std::int64_t arcane, authentic; // -1: a fault
};

class SymbolForces : public ::testing::TestWithParam<SymbolCase> { };

TEST_P(SymbolForces, SumsEachKindAndRefusesWhatIsNotAForce)
{
    const SymbolCase &c = GetParam();
    const auto decoded = nexon::symbolForces(c.body);
    if (c.arcane < 0) {
        ASSERT_TRUE(std::holds_alternative<nexon::Fault>(decoded));
        EXPECT_FALSE(std::get<nexon::Fault>(decoded).what.empty());
        return;
    }
    ASSERT_TRUE(std::holds_alternative<nexon::Forces>(decoded)) << std::get<nexon::Fault>(decoded).what;
    EXPECT_EQ(std::get<nexon::Forces>(decoded).arcane, c.arcane);
    EXPECT_EQ(std::get<nexon::Forces>(decoded).authentic, c.authentic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolForces,
    ::testing::Values(
        SymbolCase{
            "both_kinds",
            R"({"symbol":[{"symbol_name":"아케인심볼 : 소멸의 여로","symbol_force":"220"},{"symbol_name":"아케인심볼 : 츄츄 아일랜드","symbol_force":"110"},{"symbol_name":"어센틱심볼 : 세르니움","symbol_force":"110"},{"symbol_name":"어센틱심볼 : 아르크스","symbol_force":"70"}]})",
            330, 180},
        // The Grand Authentic symbol of 탈라하트 gives Authentic Force too, however it is spaced.
        SymbolCase{
            "grand_authentic",
            R"({"symbol":[{"symbol_name":"어센틱심볼 : 카르시온","symbol_force":"110"},{"symbol_name":"그랜드 어센틱심볼 : 탈라하트","symbol_force":"50"},{"symbol_name":"그랜드어센틱심볼 : 다음","symbol_force":"20"}]})",
            0, 180},
        SymbolCase{"spacing", R"({"symbol":[{"symbol_name":"아케인 심볼:레헬른","symbol_force":40}]})", 40, 0},
        SymbolCase{"other_symbols_skipped", R"({"symbol":[{"symbol_name":"스타포스 심볼","symbol_force":"999"}]})", 0,
                   0},
        SymbolCase{"none", R"({"symbol":[]})", 0, 0},
        SymbolCase{"null_list", R"({"date":"2026-12-17T00:00+09:00","symbol":null})", 0, 0},
        SymbolCase{"value_missing", R"({"symbol":[{"symbol_name":"어센틱심볼 : 세르니움"}]})", -1, -1},
        SymbolCase{"value_garbled", R"({"symbol":[{"symbol_name":"아케인심볼 : 모라스","symbol_force":"1e3"}]})", -1,
                   -1},
        SymbolCase{"value_negative", R"({"symbol":[{"symbol_name":"아케인심볼 : 모라스","symbol_force":-10}]})", -1,
                   -1},
        SymbolCase{"value_absurd", R"({"symbol":[{"symbol_name":"어센틱심볼 : 오디움","symbol_force":"9999999"}]})", -1,
                   -1},
        SymbolCase{"name_missing", R"({"symbol":[{"symbol_force":"10"}]})", -1, -1},
        SymbolCase{"list_not_a_list", R"({"symbol":{"symbol_name":"x"}})", -1, -1},
        SymbolCase{"symbol_missing", R"({"date":"2026-12-17T00:00+09:00"})", -1, -1}),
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

struct SettingCase {
    const char *label;
    std::vector<std::string> args;
    bool accepted;
};

class SettingValues : public ::testing::TestWithParam<SettingCase> { };

// A number is taken only when it is finite, whole where a count is meant, and within the
// setting's range; the message names the setting.
TEST_P(SettingValues, AreTakenOnlyWithinTheirRange)
{
    std::string error;
    const auto parsed = parseConfig(GetParam().args, &error);
    EXPECT_EQ(parsed.has_value(), GetParam().accepted) << error;
    if (!GetParam().accepted) {
        EXPECT_NE(error.find(GetParam().args.front()), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingValues,
    ::testing::Values(SettingCase{"rate_fraction", {"--upstream-rate", "0.5"}, true},
                      SettingCase{"no_client_limit", {"--client-rate", "0"}, true},
                      SettingCase{"rate_zero", {"--upstream-rate", "0"}, false},
                      SettingCase{"rate_infinite", {"--upstream-rate", "inf"}, false},
                      SettingCase{"rate_minus_infinite", {"--client-rate", "-inf"}, false},
                      SettingCase{"rate_not_a_number", {"--client-miss-rate", "nan"}, false},
                      SettingCase{"rate_beyond_range", {"--upstream-rate", "1e300"}, false},
                      SettingCase{"rate_beyond_double", {"--upstream-rate", "1e999"}, false},
                      SettingCase{"rate_in_hex", {"--upstream-rate", "0x10"}, false},
                      SettingCase{"rate_with_a_plus", {"--upstream-rate", "+5"}, false},
                      SettingCase{"count_beyond_64_bits", {"--client-buckets", "99999999999999999999999"}, false},
                      SettingCase{"count_negative", {"--max-connections", "-1"}, false},
                      SettingCase{"count_with_a_fraction", {"--threads", "2.5"}, false},
                      SettingCase{"count_empty", {"--threads", ""}, false},
                      SettingCase{"wait_beyond_an_hour", {"--drain-ms", "3600001"}, false},
                      SettingCase{"cache_beyond_a_day", {"--cache-seconds", "86401"}, false},
                      SettingCase{"day_short_of_a_name", {"--upstream-daily", "3"}, false},
                      SettingCase{"burst_short_of_a_name", {"--upstream-burst", "3"}, false}),
    [](const auto &info) { return std::string(info.param.label); });

// --help names every setting with the default a Config starts with: each default, given as
// its flag, is taken and changes nothing.
TEST(Settings, HelpShowsTheDefaultsAConfigStartsWith)
{
    std::istringstream text(usage());
    std::vector<std::pair<std::string, std::string>> shown;
    std::string line;
    while (std::getline(text, line)) {
        if (line.starts_with("  --"))
            shown.emplace_back(line.substr(4, line.find(' ', 4) - 4), "");
        if (const std::size_t at = line.rfind("(default "); at != std::string::npos && !shown.empty())
            shown.back().second = line.substr(at + 9, line.find(')', at) - at - 9);
    }
    int withDefault = 0;
    const Config fresh;
    for (const auto &[flag, value] : shown) {
        if (value.empty())
            continue;
        ++withDefault;
        std::string error;
        const auto parsed = parseConfig({"--" + flag, value}, &error);
        ASSERT_TRUE(parsed) << flag << ": " << error;
        EXPECT_TRUE(*parsed == fresh) << "--" << flag << " " << value << " is not the default";
    }
    EXPECT_GE(withDefault, 20) << usage();
}

// The config file must be a regular file: a folder, a link to one or a pipe is refused
// before it is opened (a pipe would hold the start up until something writes to it).
TEST(Settings, ConfigThatIsNotARegularFileIsRefused)
{
    const auto dir = std::filesystem::temp_directory_path() / ("maple-hunt-config-kinds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_directory_symlink(dir / "folder", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char *name : {"folder", "link", "pipe"}) {
        std::string error;
        EXPECT_FALSE(parseConfig({"--config", (dir / name).string()}, &error)) << name;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(parseConfig({"--config", (dir / "missing").string()}, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

// However the calls come (here every 0 to 200 ms, for ten minutes), the log lets none go
// that would put more calls in one of the key's windows than it allows: never more than
// the rate in any second when the burst is no higher, never more than the burst at once,
// and, over the whole time, about the rate.
TEST(KeyWindows, NoWindowEverHoldsMoreCallsThanTheKeyAllows)
{
    struct Case {
        double rate;
        int burst;
    };
    for (const Case c : {Case{5, 5}, Case{5, 4}, Case{40, 8}, Case{500, 100}, Case{0.5, 4}, Case{2, 8}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " a second, " + std::to_string(c.burst) + " at once");
        CallLog log(keyWindows(c.rate, c.burst, std::chrono::nanoseconds(0)));
        std::mt19937 random(7);
        auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
        const auto end = now + std::chrono::minutes(10);
        std::vector<std::chrono::steady_clock::time_point> taken;
        double attempts = 0;
        while (now < end) {
            now += std::chrono::microseconds(random() % 200000);
            ++attempts;
            if (!log.take(now))
                taken.push_back(now);
        }
        if (c.burst <= c.rate) {
            EXPECT_LE(mostInAnyWindow(taken, std::chrono::seconds(1)), static_cast<std::size_t>(c.rate));
        }
        EXPECT_LE(mostInAnyWindow(taken, std::chrono::nanoseconds(static_cast<std::int64_t>(c.burst / c.rate * 1e9))),
                  static_cast<std::size_t>(c.burst));
        // The key's rate or the attempts, whichever is less, is what goes.
        const double allowed = c.rate * 600 + c.burst;
        EXPECT_GE(static_cast<double>(taken.size()), 0.6 * std::min(attempts, allowed));
        EXPECT_LE(static_cast<double>(taken.size()), std::min(attempts, allowed));
    }
}

TEST(KeyWindows, SharesOfTheInstancesAddUpToNoMoreThanTheKeys)
{
    struct Case {
        double rate;
        int burst;
        int instances;
        int own; // calls of the first window each instance owns
        int common; // and those left in common (0: no common part)
    };
    for (const Case c : {Case{5, 5, 1, 5, 0}, Case{5, 5, 3, 1, 2}, Case{40, 8, 3, 2, 2}, Case{500, 500, 3, 166, 2},
                         Case{5, 5, 5, 1, 0}, Case{5, 5, 10, 0, 5}}) {
        SCOPED_TRACE(std::to_string(c.instances) + " instances");
        const auto windows = keyWindows(c.rate, c.burst, std::chrono::milliseconds(50));
        const WindowShares shares = shareWindows(windows, c.instances);
        ASSERT_EQ(shares.own.size(), windows.size());
        EXPECT_EQ(shares.own.front().calls, c.own);
        EXPECT_EQ(shares.common.empty() ? 0 : shares.common.front().calls, c.common);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const int common = shares.common.empty() ? 0 : shares.common[i].calls;
            EXPECT_LE(shares.own[i].calls * c.instances + common, windows[i].calls);
            EXPECT_EQ(shares.own[i].length, windows[i].length);
        }
    }
}

} // namespace
