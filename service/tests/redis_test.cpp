// The service with a Redis that fails it: silent, dripping, restarted or holding garbage.
// Every request that the upstream can serve is served, /healthz never waits on Redis, and
// each failure is logged and counted.
#include "process_support.h"
#include "raw_server.h"
#include "service_fixture.h"

#include <hiredis/hiredis.h>
#include <nlohmann/json.hpp>

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

struct BadRedis {
    const char *label;
    RawServer::Serve serve;
};

class RedisThatFails : public ServiceFixture, public ::testing::WithParamInterface<BadRedis> { };

TEST_P(RedisThatFails, CostsNoAnswerAndIsCounted)
{
    RawServer redis(GetParam().serve);
    Config c = defaults();
    c.redis = "redis://127.0.0.1:" + std::to_string(redis.port());
    c.redisTimeoutMs = 100;
    service = startService(c);
    ASSERT_TRUE(service);
    for (int i = 0; i < 8; ++i) {
        const Exchange e = hunt("Many" + std::to_string(i));
        EXPECT_EQ(e.status, 200) << e.body;
        EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
    }
    EXPECT_EQ(api.calls(), 32);
    const std::string text = metricsText();
    const json counts
        = {{"timeout", text.find("maple_hunt_redis_commands_total{outcome=\"timeout\"} 0") == std::string::npos},
           {"skipped", text.find("maple_hunt_redis_commands_total{outcome=\"skipped\"} 0") == std::string::npos}};
    EXPECT_TRUE(counts["timeout"].get<bool>()) << text;
    EXPECT_TRUE(counts["skipped"].get<bool>()) << text; // the breaker opened
    EXPECT_TRUE(logged("skipping Redis"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedisThatFails,
    ::testing::Values(BadRedis{"silent",
                               [](boost::asio::ip::tcp::socket &socket, const std::atomic<bool> &) {
                                   char buffer[4096];
                                   boost::system::error_code ec;
                                   while (!ec)
                                       socket.read_some(boost::asio::buffer(buffer), ec);
                               }},
                      BadRedis{"dripping",
                               [](boost::asio::ip::tcp::socket &socket, const std::atomic<bool> &stopping) {
                                   // A bulk reply of a megabyte, one byte at a time.
                                   const std::string reply = "$1048576\r\n" + std::string(1000, 'x');
                                   boost::system::error_code ec;
                                   for (std::size_t i = 0; i < reply.size() && !ec && !stopping; ++i) {
                                       boost::asio::write(socket, boost::asio::buffer(&reply[i], 1), ec);
                                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   }
                               }}),
    [](const auto &info) { return std::string(info.param.label); });

#ifdef MAPLE_REDIS_SERVER

// Sets a key in the test's Redis.
void redisSet(unsigned short port, const std::string &key, const std::string &value)
{
    redisContext *c = redisConnect("127.0.0.1", port);
    ASSERT_TRUE(c && !c->err);
    auto *reply
        = static_cast<redisReply *>(redisCommand(c, "SET %b %b", key.data(), key.size(), value.data(), value.size()));
    ASSERT_TRUE(reply);
    freeReplyObject(reply);
    redisFree(c);
}

struct Garbage {
    const char *label;
    std::string value;
    bool valid = false; // the control: an entry the service takes
};

class RedisGarbage : public ServiceFixture, public ::testing::WithParamInterface<Garbage> { };

TEST_P(RedisGarbage, IsDroppedAndTheNameFetched)
{
    const unsigned short redisPort = freePort();
    auto redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    redisSet(redisPort, "maple-hunt:character:hero", GetParam().value);
    Config c = defaults();
    c.redis = "redis://127.0.0.1:" + std::to_string(redisPort);
    service = startService(c);
    ASSERT_TRUE(service);
    const Exchange e = hunt("Hero");
    ASSERT_EQ(e.status, 200) << e.body;
    EXPECT_EQ(json::parse(e.body)["level"], 275);
    const bool dropped
        = metricsText().find("maple_hunt_redis_commands_total{outcome=\"invalid_entry\"} 0") == std::string::npos;
    if (GetParam().valid) {
        EXPECT_EQ(json::parse(e.body)["force"], 1300);
        EXPECT_EQ(api.calls(), 0);
        EXPECT_FALSE(dropped);
    } else {
        EXPECT_EQ(json::parse(e.body)["force"], 240);
        EXPECT_EQ(api.calls(), 4);
        EXPECT_TRUE(dropped);
    }
}

// 2026-12-17 12:00:00 KST, the fixture clock's start.
constexpr std::int64_t fetchedAtNoon = 1797476400;

std::string cached(const std::string &name, int level, std::int64_t fetched)
{
    return encodeCached(Character{name, "히어로", level, 1, 0, 1300}, fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedisGarbage,
    ::testing::Values(Garbage{"valid", cached("Hero", 275, fetchedAtNoon), true},
                      Garbage{"another_character", cached("Other", 275, fetchedAtNoon)},
                      Garbage{"negative_level", cached("Hero", -5, fetchedAtNoon)},
                      Garbage{"from_the_future", cached("Hero", 275, fetchedAtNoon + 86400)},
                      Garbage{"not_json", "\x01\x02garbage"},
                      Garbage{"five_megabytes", "{\"name\":\"Hero\",\"pad\":\"" + std::string(5 << 20, 'p') + "\"}"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ServiceFixture, RedisRestartLosesNoAnswer)
{
    const unsigned short redisPort = freePort();
    auto redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    Config c = defaults();
    c.redis = "redis://127.0.0.1:" + std::to_string(redisPort);
    c.redisTimeoutMs = 200;
    service = startService(c);
    auto second = startService(c);
    ASSERT_TRUE(service && second);
    const auto huntAt = [](unsigned short at, const std::string &name) {
        return sendRequest(at, http::verb::post, "/v1/hunt", huntBody(name));
    };
    ASSERT_EQ(hunt("Hero").status, 200);
    EXPECT_EQ(huntAt(second->local().port(), "Hero").status, 200);
    EXPECT_EQ(api.idCalls(), 1);

    redis.reset(); // killed
    EXPECT_EQ(hunt("Hero").status, 200);
    EXPECT_EQ(huntAt(second->local().port(), "Hero").status, 200);
    EXPECT_EQ(hunt("Lowbie").status, 200); // fetched without Redis
    EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
    EXPECT_TRUE(logged("Redis"));

    redis = startRedis(redisPort);
    ASSERT_TRUE(redis);
    // Once the breaker's pause is over, the instances share again: what one fetches, the
    // other answers without a call.
    bool shared = false;
    for (int i = 0; i < 40 && !shared; ++i) {
        const std::string name = "Many" + std::to_string(i);
        const int before = api.idCalls();
        EXPECT_EQ(hunt(name).status, 200);
        EXPECT_EQ(huntAt(second->local().port(), name).status, 200);
        shared = api.idCalls() == before + 1;
        if (!shared)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(shared);
}

#endif

} // namespace
