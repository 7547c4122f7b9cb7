// The API key's promise, kept by maple-hunt-service as processes: never more calls in any
// sliding second than the key allows (one instance, or three with Redis answering or not),
// and never more in a day than its budget while Redis stops answering, dies or forgets.
// The stand-in NEXON Open API counts and times every call the key makes.
#include "call_times.h"
#include "process_support.h"
#include "service_fixture.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <map>

namespace http = boost::beast::http;

namespace {

using Moment = std::chrono::steady_clock::time_point;

// Instances of the service sharing one key, each started with the same flags.
class Fleet {
public:
    Fleet(int count, const std::vector<std::string> &flags)
    {
        for (int i = 0; i < count; ++i)
            instances_.push_back(startServiceProcess(flags));
    }
    bool up() const
    {
        return std::all_of(instances_.begin(), instances_.end(), [](const auto &s) { return s.port != 0; });
    }
    std::size_t size() const { return instances_.size(); }
    // Stops every instance gracefully; whether each ended with status 0.
    bool stop()
    {
        bool clean = true;
        for (ServiceProcess &s : instances_)
            clean = s.process->stop(SIGTERM) == 0 && clean;
        return clean;
    }
    unsigned short port(std::size_t i) const { return instances_[i % instances_.size()].port; }

    Exchange askAt(std::size_t i, const std::string &name) const
    {
        return sendRequest(port(i), http::verb::post, "/v1/hunt", huntBody(name));
    }
    // Asks each name of instance (its index modulo the fleet's size), all at once.
    std::vector<Exchange> ask(const std::vector<std::string> &names) const
    {
        std::vector<std::future<Exchange>> pending;
        for (std::size_t i = 0; i < names.size(); ++i)
            pending.push_back(std::async(std::launch::async, [this, &names, i] {
                return sendRequest(port(i), http::verb::post, "/v1/hunt", huntBody(names[i]));
            }));
        std::vector<Exchange> out;
        for (auto &p : pending)
            out.push_back(p.get());
        return out;
    }

private:
    std::vector<ServiceProcess> instances_;
};

std::vector<std::string> names(const std::string &stem, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to; ++i)
        out.push_back(stem + std::to_string(i));
    return out;
}

void addCharacters(StandinNexon &api, const std::string &stem, int count)
{
    for (int i = 0; i < count; ++i)
        api.add({stem + std::to_string(i), "보우마스터", 270, 1000000, {130}});
}

std::vector<std::string> serviceFlags(const StandinNexon &api, int instances)
{
    return {"--listen",      "127.0.0.1:0", "--upstream",         api.url(), "--instances", std::to_string(instances),
            "--client-rate", "0",           "--client-miss-rate", "0",       "--threads",   "2"};
}

std::uint64_t metricOf(unsigned short port, const std::string &line)
{
    const std::string text = sendRequest(port, http::verb::get, "/metrics", "", {}).body;
    const std::size_t at = text.find("\n" + line + " ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + line.size() + 2));
}

bool spentToday(const Exchange &e)
{
    return e.status == 503 && e.body.find("today") != std::string::npos;
}

#ifdef MAPLE_REDIS_SERVER

std::vector<std::string> redisFlags(unsigned short redisPort)
{
    return {"--redis", "redis://127.0.0.1:" + std::to_string(redisPort), "--redis-timeout-ms", "200"};
}

template <typename... Lists> std::vector<std::string> joined(std::vector<std::string> first, const Lists &...rest)
{
    (first.insert(first.end(), rest.begin(), rest.end()), ...);
    return first;
}

#endif

struct RateCase {
    const char *label;
    int instances;
    bool redis;
    bool redisAway; // Redis stops answering once each instance has fetched a name with it
};

class KeysSecond : public ::testing::TestWithParam<RateCase> { };

TEST_P(KeysSecond, TwentyNewNamesAtOnceMakeNoMoreCallsInAnySecondThanTheKeyAllows)
{
    const RateCase &c = GetParam();
    StandinNexon api;
    addCharacters(api, "Rush", 30);
    // The key's limit is the defaults' (a development key): 5 calls a second, 5 at once.
    std::vector<std::string> flags = serviceFlags(api, c.instances);
    std::unique_ptr<ChildProcess> redis;
#ifdef MAPLE_REDIS_SERVER
    if (c.redis) {
        const unsigned short redisPort = freePort();
        redis = startRedis(redisPort);
        ASSERT_TRUE(redis);
        flags = joined(flags, redisFlags(redisPort));
    }
#else
    if (c.redis)
        GTEST_SKIP() << "redis-server is not installed";
#endif
    Fleet fleet(c.instances, flags);
    ASSERT_TRUE(fleet.up());
    if (c.redisAway) {
        for (const Exchange &e : fleet.ask(names("Rush", 20, 20 + c.instances)))
            ASSERT_EQ(e.status, 200) << e.body;
        ASSERT_EQ(::kill(redis->pid(), SIGSTOP), 0);
    }
    std::map<int, int> statuses;
    for (const Exchange &e : fleet.ask(names("Rush", 0, 20)))
        statuses[e.status]++;
    if (c.redisAway)
        ::kill(redis->pid(), SIGCONT);
    EXPECT_EQ(statuses[200] + statuses[503], 20);
    EXPECT_GE(statuses[200], 1);
    std::vector<Moment> times = api.callTimes();
    std::sort(times.begin(), times.end());
    const std::size_t most = mostInAnyWindow(times, std::chrono::seconds(1));
    RecordProperty("calls", std::to_string(times.size()));
    RecordProperty("most_in_a_second", std::to_string(most));
    EXPECT_GE(times.size(), 4u);
    EXPECT_LE(most, 5u) << times.size() << " calls";
}

INSTANTIATE_TEST_SUITE_P(Cases, KeysSecond,
                         ::testing::Values(RateCase{"one_instance", 1, false, false},
                                           RateCase{"three_with_redis", 3, true, false},
                                           RateCase{"three_with_redis_away", 3, true, true}),
                         [](const auto &info) { return std::string(info.param.label); });

#ifdef MAPLE_REDIS_SERVER

// Every day count Redis holds for any key, summed.
long long redisDayCounts(unsigned short port)
{
    redisContext *c = redisConnect("127.0.0.1", port);
    if (!c || c->err)
        return -1;
    long long sum = 0;
    auto *keys = static_cast<redisReply *>(redisCommand(c, "KEYS maple-hunt:budget:*:day:*"));
    for (std::size_t i = 0; keys && i < keys->elements; ++i) {
        auto *value = static_cast<redisReply *>(redisCommand(c, "GET %s", keys->element[i]->str));
        if (value && value->type == REDIS_REPLY_STRING)
            sum += std::stoll(value->str);
        freeReplyObject(value);
    }
    freeReplyObject(keys);
    redisFree(c);
    return sum;
}

// Asks new names of every instance, three at a time, until each has said the day's calls
// are spent (or the names run out); whether each did.
bool spendTheDay(const Fleet &fleet, const std::string &stem, int &next, int last)
{
    std::vector<bool> spent(fleet.size(), false);
    while (next + static_cast<int>(fleet.size()) <= last
           && !std::all_of(spent.begin(), spent.end(), [](bool s) { return s; })) {
        const std::vector<Exchange> answers = fleet.ask(names(stem, next, next + static_cast<int>(fleet.size())));
        for (std::size_t i = 0; i < answers.size(); ++i)
            spent[(static_cast<std::size_t>(next) + i) % fleet.size()]
                = spent[(static_cast<std::size_t>(next) + i) % fleet.size()] || spentToday(answers[i]);
        next += static_cast<int>(fleet.size());
    }
    return std::all_of(spent.begin(), spent.end(), [](bool s) { return s; });
}

// Runs one command on the test's own connection to Redis.
void redisRun(unsigned short port, const std::vector<std::string> &words)
{
    redisContext *c = redisConnect("127.0.0.1", port);
    ASSERT_TRUE(c && !c->err);
    std::vector<const char *> argv;
    std::vector<std::size_t> lengths;
    for (const std::string &w : words) {
        argv.push_back(w.data());
        lengths.push_back(w.size());
    }
    auto *reply
        = static_cast<redisReply *>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    EXPECT_TRUE(reply && reply->type != REDIS_REPLY_ERROR) << (reply ? reply->str : c->errstr);
    freeReplyObject(reply);
    redisFree(c);
}

// Asks every instance, over and over, for a name it has not answered yet (a new one once it
// has), until each has had an answer from Redis again (its count of Redis commands answered
// passes `answered`); whether each did. Every answer goes into `answers`.
bool untilEachReachesRedis(const Fleet &fleet, const std::vector<std::uint64_t> &answered, const std::string &stem,
                           int &next, std::vector<Exchange> &answers)
{
    const auto reached = [&] {
        for (std::size_t i = 0; i < fleet.size(); ++i)
            if (metricOf(fleet.port(i), "maple_hunt_redis_commands_total{outcome=\"ok\"}") <= answered[i])
                return false;
        return true;
    };
    std::vector<std::string> asking(fleet.size());
    return waitFor([&] {
        if (reached())
            return true;
        for (std::string &name : asking)
            if (name.empty())
                name = stem + std::to_string(next++);
        std::vector<Exchange> got = fleet.ask(asking);
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].status == 200)
                asking[i].clear();
            answers.push_back(std::move(got[i]));
        }
        return reached();
    });
}

std::vector<std::uint64_t> redisAnswered(const Fleet &fleet)
{
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < fleet.size(); ++i)
        out.push_back(metricOf(fleet.port(i), "maple_hunt_redis_commands_total{outcome=\"ok\"}"));
    return out;
}

struct OutageCase {
    const char *label;
    bool fromTheStart; // Redis fails before any instance has fetched with it
    std::function<void(ChildProcess &redis, unsigned short port)> begin, end;
};

class KeysDayThroughAnOutage : public ::testing::TestWithParam<OutageCase> { };

TEST_P(KeysDayThroughAnOutage, ThreeInstancesSpendNoMoreThanTheBudget)
{
    const OutageCase &c = GetParam();
    StandinNexon api;
    addCharacters(api, "Day", 600);
    const unsigned short redisPort = freePort();
    auto redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    constexpr int daily = 400; // 100 names
    Fleet fleet(3,
                joined(serviceFlags(api, 3), redisFlags(redisPort),
                       std::vector<std::string>{"--upstream-daily", std::to_string(daily), "--upstream-rate", "200",
                                                "--upstream-burst", "40", "--queue-ms", "5000"}));
    ASSERT_TRUE(fleet.up());
    int next = 0;
    if (!c.fromTheStart) {
        for (const Exchange &e : fleet.ask(names("Day", 0, 12)))
            EXPECT_EQ(e.status, 200) << e.body;
        next = 12;
    }
    const int before = api.calls();

    // Redis fails the instances: they go on, each within its share.
    c.begin(*redis, redisPort);
    std::map<int, int> away;
    for (const Exchange &e : fleet.ask(names("Day", next, next + 36)))
        away[e.status]++;
    next += 36;
    const int during = api.calls() - before;
    const std::vector<std::uint64_t> answered = redisAnswered(fleet);
    c.end(*redis, redisPort);

    // Redis is back: once every instance has heard from it, what remains of the day is
    // spent, and no more.
    std::vector<Exchange> ignored;
    EXPECT_TRUE(untilEachReachesRedis(fleet, answered, "Day", next, ignored));
    EXPECT_TRUE(spendTheDay(fleet, "Day", next, 600));
    RecordProperty("calls_before", std::to_string(before));
    RecordProperty("calls_during", std::to_string(during));
    RecordProperty("calls", std::to_string(api.calls()));
    EXPECT_LE(api.calls(), daily) << "before the outage " << before << ", during it " << during;
    EXPECT_GT(during, 0);
    EXPECT_EQ(away[200] + away[503], 36);
    // Redis's count of the day holds every call the key made.
    EXPECT_GE(redisDayCounts(redisPort), api.calls());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysDayThroughAnOutage,
    ::testing::Values(OutageCase{"stops_answering", false,
                                 [](ChildProcess &redis, unsigned short) { ::kill(redis.pid(), SIGSTOP); },
                                 [](ChildProcess &redis, unsigned short) { ::kill(redis.pid(), SIGCONT); }},
                      OutageCase{"stops_answering_from_the_start", true,
                                 [](ChildProcess &redis, unsigned short) { ::kill(redis.pid(), SIGSTOP); },
                                 [](ChildProcess &redis, unsigned short) { ::kill(redis.pid(), SIGCONT); }},
                      // At maxmemory with noeviction Redis reads but refuses every write (OOM).
                      OutageCase{"refuses_writes", false,
                                 [](ChildProcess &, unsigned short port) {
                                     redisRun(port, {"CONFIG", "SET", "maxmemory-policy", "noeviction"});
                                     redisRun(port, {"CONFIG", "SET", "maxmemory", "1"});
                                 },
                                 [](ChildProcess &, unsigned short port) {
                                     redisRun(port, {"CONFIG", "SET", "maxmemory", "0"});
                                 }}),
    [](const auto &info) { return std::string(info.param.label); });

// An instance draws its reserve for Redis's absence as soon as it hears the day's count, and
// gives it back when it stops: what it did not spend is the others' again.
TEST(KeysDay, AnInstanceThatStopsGivesBackWhatItDrew)
{
    StandinNexon api;
    const unsigned short redisPort = freePort();
    auto redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    Fleet fleet(1, joined(serviceFlags(api, 3), redisFlags(redisPort)));
    ASSERT_TRUE(fleet.up());
    ASSERT_TRUE(waitFor([&] { return redisDayCounts(redisPort) > 0; }));
    EXPECT_EQ(api.calls(), 0);
    EXPECT_TRUE(fleet.stop());
    EXPECT_EQ(redisDayCounts(redisPort), 0);
}

struct DeathCase {
    const char *label;
    bool log; // Redis comes back from its append-only log (else empty)
};

class KeysDayAfterRedisDies : public ::testing::TestWithParam<DeathCase> { };

TEST_P(KeysDayAfterRedisDies, NoCallGoesOutOnceTheBudgetIsSpent)
{
    const auto folder = std::filesystem::path(::testing::TempDir())
        / ("maple-hunt-redis-" + std::to_string(::getpid()) + "-" + GetParam().label);
    std::filesystem::create_directories(folder);
    const std::string logFolder = GetParam().log ? folder.string() : std::string();
    StandinNexon api;
    addCharacters(api, "Spent", 100);
    const unsigned short redisPort = freePort();
    auto redis = startRedis(redisPort, logFolder);
    ASSERT_TRUE(redis);
    constexpr int daily = 24;
    Fleet fleet(3,
                joined(serviceFlags(api, 3), redisFlags(redisPort),
                       std::vector<std::string>{"--upstream-daily", std::to_string(daily), "--upstream-rate", "40",
                                                "--upstream-burst", "8", "--queue-ms", "5000"}));
    ASSERT_TRUE(fleet.up());
    // The day is spent through one instance: the others have made no call of their own.
    int next = 0;
    bool spentThroughOne = false;
    while (!spentThroughOne && next < 20)
        spentThroughOne = spentToday(fleet.askAt(0, "Spent" + std::to_string(next++)));
    ASSERT_TRUE(spentThroughOne);
    for (std::size_t i = 1; i < fleet.size(); ++i)
        EXPECT_TRUE(spentToday(fleet.askAt(i, "Spent" + std::to_string(next++))));
    const int spent = api.calls();
    RecordProperty("calls", std::to_string(spent));
    EXPECT_LE(spent, daily);
    EXPECT_GT(spent, 0);

    redis->stop(SIGKILL);
    for (const Exchange &e : fleet.ask(names("Spent", next, next + 6)))
        EXPECT_EQ(e.status, 503) << e.body;
    next += 6;
    EXPECT_EQ(api.calls(), spent);

    const std::vector<std::uint64_t> answered = redisAnswered(fleet);
    redis = startRedis(redisPort, logFolder);
    ASSERT_TRUE(redis);
    // New names until every instance has talked to the new Redis: none is fetched.
    std::vector<Exchange> answers;
    EXPECT_TRUE(untilEachReachesRedis(fleet, answered, "Spent", next, answers));
    for (const Exchange &e : answers)
        EXPECT_EQ(e.status, 503) << e.body;
    for (const Exchange &e : fleet.ask(names("Spent", next, next + 6)))
        EXPECT_EQ(e.status, 503) << e.body;
    EXPECT_EQ(api.calls(), spent);
    redis.reset();
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeysDayAfterRedisDies,
                         ::testing::Values(DeathCase{"back_empty", false}, DeathCase{"back_from_its_log", true}),
                         [](const auto &info) { return std::string(info.param.label); });

#endif

} // namespace
