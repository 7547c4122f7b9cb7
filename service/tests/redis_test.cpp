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

// A Redis peer that reads whole commands (RESP arrays of bulk strings) and answers each
// with `reply`; `greeting` goes out before any command. What a faulty proxy in front of
// Redis, or another program at its address, may do.
RawServer::Serve redisPeer(std::string reply, std::string greeting = {})
{
    return [reply, greeting](boost::asio::ip::tcp::socket &socket, const std::atomic<bool> &stopping) {
        boost::system::error_code ec;
        if (!greeting.empty())
            boost::asio::write(socket, boost::asio::buffer(greeting), ec);
        std::string pending;
        char buffer[4096];
        while (!ec && !stopping) {
            const std::size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
            pending.append(buffer, n);
            // Each complete command: "*<words>\r\n" then "$<length>\r\n<word>\r\n" per word.
            for (;;) {
                std::size_t at = 0;
                const auto number = [&](char mark) -> long {
                    if (at >= pending.size() || pending[at] != mark)
                        return -1;
                    const std::size_t end = pending.find("\r\n", at);
                    if (end == std::string::npos)
                        return -1;
                    const long value = std::stol(pending.substr(at + 1, end - at - 1));
                    at = end + 2;
                    return value;
                };
                long words = number('*');
                bool whole = words >= 0;
                for (long w = 0; whole && w < words; ++w) {
                    const long length = number('$');
                    whole = length >= 0 && at + static_cast<std::size_t>(length) + 2 <= pending.size();
                    at += whole ? static_cast<std::size_t>(length) + 2 : 0;
                }
                if (!whole)
                    break;
                pending.erase(0, at);
                boost::asio::write(socket, boost::asio::buffer(reply), ec);
            }
        }
    };
}

struct FaultyPeer {
    const char *label;
    std::string reply;
    std::string greeting;
    const char *counted; // the Redis outcome /metrics counts it as
    const char *logged;
};

class RedisPeerThatBreaksTheProtocol : public ServiceFixture, public ::testing::WithParamInterface<FaultyPeer> { };

// One request: answered from the API, the service alive and serving, the fault counted and
// logged.
TEST_P(RedisPeerThatBreaksTheProtocol, IsDroppedCountedAndLoggedAndCostsNoAnswer)
{
    RawServer redis(redisPeer(GetParam().reply, GetParam().greeting));
    Config c = defaults();
    c.redis = "redis://127.0.0.1:" + std::to_string(redis.port());
    c.redisTimeoutMs = 1000;
    service = startService(c);
    ASSERT_TRUE(service);
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, 200) << e.body;
    EXPECT_EQ(json::parse(e.body)["force"], 240);
    EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
    const std::string line = std::string("maple_hunt_redis_commands_total{outcome=\"") + GetParam().counted + "\"} ";
    const std::string text = metricsText();
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(std::stoull(text.substr(at + line.size())), 0u) << text;
    EXPECT_TRUE(logged(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedisPeerThatBreaksTheProtocol,
    ::testing::Values(
        FaultyPeer{"extra_reply", "$-1\r\n$-1\r\n", {}, "protocol_error", "a reply"},
        FaultyPeer{"reply_before_any_command", "$-1\r\n", "+OK\r\n", "protocol_error", "a reply"},
        FaultyPeer{"push_on_a_plain_connection",
                   ">2\r\n$7\r\nmessage\r\n$1\r\nx\r\n$-1\r\n",
                   {},
                   "protocol_error",
                   "not a Redis reply"},
        FaultyPeer{"not_redis", "HTTP/1.1 400 Bad Request\r\n\r\n", {}, "protocol_error", "not a Redis reply"},
        FaultyPeer{"out_of_memory",
                   "-OOM command not allowed when used memory > 'maxmemory'.\r\n",
                   {},
                   "error_reply",
                   "OOM command not allowed"},
        FaultyPeer{"read_only_replica",
                   "-READONLY You can't write against a read only replica.\r\n",
                   {},
                   "error_reply",
                   "READONLY"},
        FaultyPeer{
            "script_unknown", "-NOSCRIPT No matching script. Please use EVAL.\r\n", {}, "error_reply", "NOSCRIPT"}),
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
