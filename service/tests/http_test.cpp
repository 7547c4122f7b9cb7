#include "service_fixture.h"

#include <nlohmann/json.hpp>

#include "shipped_rules.h"

#include <boost/asio/write.hpp>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

// Starts the service with the default settings before each test. A test that needs other settings
// uses ServiceFixture instead, because here the service is already up when the test body begins.
class ServiceHttp : public ServiceFixture {
protected:
    // The base set-up runs first, since the service is started from the fixture's state. A fatal
    // failure here keeps the test body from running, so the bodies use the service without
    // checking it again.
    void SetUp() override
    {
        ServiceFixture::SetUp();
        service = startService(defaults());
        ASSERT_TRUE(service);
    }
};

// The request says "hero" and the reply "Hero": the name comes from the character found, not from
// the request. The clock has not moved since the fetch, so the TTL is the whole lifetime of 900 s.
// One name costs four upstream calls, the figure that the rate tests below build on.
TEST_F(ServiceHttp, AnswersTheCharacterWithItsGroundsAndTtl)
{
    const Exchange e = hunt("hero");
    ASSERT_EQ(e.status, 200) << e.body;
    const json body = json::parse(e.body);
    EXPECT_EQ(body["name"], "Hero");
    EXPECT_EQ(body["job"], "히어로");
    EXPECT_EQ(body["level"], 275);
    EXPECT_EQ(body["power"], 98765432);
    EXPECT_EQ(body["force"], 240);
    EXPECT_EQ(body["authentic"], 240);
    EXPECT_EQ(body["arcane"], 0);
    // The grounds the rules pick for ⬢240 at 275, both within the character's Force.
    EXPECT_EQ(body["efficiency"]["map"], "성문으로 가는 길 3");
    EXPECT_LE(body["efficiency"]["need"], 240);
    EXPECT_LE(body["terrain"]["need"], 240);
    EXPECT_EQ(e.headers.at("X-Maple-TTL"), "900");
    EXPECT_TRUE(api.allCallsCarried(apiKey));
    EXPECT_EQ(api.calls(), 4);
}

// Level 199 is one short of the lowest level in the table test below. It is still a successful
// answer: status 200 with the level, a minimum of 0 and null for both grounds, rather than an
// error.
TEST_F(ServiceHttp, CharacterOutsideThePersonalLevelsGetsItsLevelAndNoGrounds)
{
    const Exchange e = hunt("Lowbie");
    ASSERT_EQ(e.status, 200) << e.body;
    const json body = json::parse(e.body);
    EXPECT_EQ(body["level"], 199);
    EXPECT_EQ(body["minimum"], 0);
    EXPECT_TRUE(body["terrain"].is_null());
    EXPECT_TRUE(body["efficiency"].is_null());
}

// Characters of levels 200-289 with Arcane and Authentic symbols: the answer carries the
// Force of the level's kind and both Forces, and names exactly the grounds the rules pick.
TEST_F(ServiceHttp, NamesTheGroundsTheRulesPickForEachLevelAndForce)
{
    // One character and the Force expected in its reply. The symbol lists hold one Force value per
    // symbol and are summed by the test.
    struct Case {
        std::int64_t level;
        std::vector<int> arcane, authentic, grand;
        std::int64_t force; // what the reply should carry
    };
    // Below 260 the reply's force is the Arcane sum, from 260 on the Authentic one. Six symbols of
    // 220 give 1320 at level 259, yet the same symbols give 0 at 260. At 233 the Authentic 50 is
    // left out: 220 + 220 + 200 = 640. At 289 the sum is 4 × 110 + 50 = 490, and the Grand 20 + 10
    // makes it 520.
    const std::vector<Case> cases = {
        {200, {30}, {}, {}, 30},
        {200, {20, 9}, {}, {}, 29}, // one short of 소멸의 여로's lowest ground
        {230, {220, 110, 100}, {}, {}, 430},
        {233, {220, 220, 200}, {50}, {}, 640},
        {255, {220, 220, 220, 100, 40}, {}, {}, 800},
        {259, {220, 220, 220, 220, 220, 220}, {}, {}, 1320},
        {260, {220, 220, 220, 220, 220, 220}, {}, {}, 0}, // no Authentic Force: the Arcane grounds stay open
        {260, {220}, {30}, {}, 30},
        {275, {}, {110, 70, 60}, {}, 240},
        {280, {220}, {110, 110, 110, 70}, {}, 400},
        {289, {}, {110, 110, 110, 110, 50}, {20, 10}, 520}, // the Grand symbol counts
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // Each row gets a name of its own, so no row is answered from the cache entry of an
        // earlier one.
        const std::string name = "Table" + std::to_string(i);
        api.add({name, "비숍", c.level, 1000, c.authentic, c.arcane, c.grand});
        SCOPED_TRACE(name + " level " + std::to_string(c.level));
        const Exchange e = hunt(name);
        ASSERT_EQ(e.status, 200) << e.body;
        const json body = json::parse(e.body);
        EXPECT_EQ(body["level"], c.level);
        EXPECT_EQ(body["force"], c.force);
        std::int64_t arcane = 0, authentic = 0;
        for (const int f : c.arcane)
            arcane += f;
        for (const int f : c.authentic)
            authentic += f;
        // Grand symbols add to the Authentic sum; there is no third Force.
        for (const int f : c.grand)
            authentic += f;
        const rules::Forces forces{arcane, authentic};
        // The expected grounds are computed from the same Forces with servicePick() instead of
        // being written out. A change to the rules' table therefore needs no edit here, and the
        // test covers the path from the symbols to the reply.
        for (const auto &[member, kind] :
             {std::pair{"terrain", rules::Kind::Terrain}, std::pair{"efficiency", rules::Kind::Efficiency}})
            EXPECT_EQ(body[member], placeOf(servicePick(c.level, kind, forces))) << member;
    }
}

// HTTP/1.1 keeps the connection open unless a side asks to close it, so all three exchanges use
// one socket. The single id call shows that the second and third replies came from the cache.
TEST_F(ServiceHttp, KeepAliveConnectionServesManyRequests)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    // Lives as long as the connection, not the loop pass: a read may take in bytes beyond the
    // current response, and they would belong to the next one.
    boost::beast::flat_buffer buffer;
    for (int i = 0; i < 3; ++i) {
        http::request<http::string_body> request{http::verb::post, "/v1/hunt", 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        request.set("X-Maple-Client", "1");
        request.body() = huntBody("Hero");
        request.prepare_payload();
        http::write(socket, request);
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        EXPECT_EQ(response.result_int(), 200u);
        EXPECT_TRUE(response.keep_alive());
    }
    EXPECT_EQ(api.idCalls(), 1);
}

// One request to be refused and the status it should get; the label becomes the test's name.
struct BadInput {
    const char *label;
    http::verb method;
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
};

class ServiceBadInput : public ServiceHttp, public ::testing::WithParamInterface<BadInput> { };

// No upstream calls means the request was refused before it could cost the key anything.
TEST_P(ServiceBadInput, GetsAClearStatusAndNoUpstreamCall)
{
    const BadInput &c = GetParam();
    const Exchange e = sendRequest(port(), c.method, c.target, c.body, c.headers);
    EXPECT_EQ(e.status, c.status) << e.body;
    EXPECT_EQ(api.calls(), 0);
    // The service still answers afterwards.
    EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
}

// Both headers a hunt request needs. Rows that test something else send them, so that a missing
// header is not the reason for the refusal.
const std::map<std::string, std::string> jsonHeaders{{"Content-Type", "application/json"}, {"X-Maple-Client", "1"}};

// The first body is 9 + 1100 + 18 = 1127 bytes, just over 1024. A known path with the wrong method
// gets 405, an unknown path 404. Labels must be unique and hold only letters, digits and
// underscores, as GoogleTest requires of test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceBadInput,
    ::testing::Values(
        BadInput{"body_over_1kb", http::verb::post, "/v1/hunt",
                 "{\"name\":\"" + std::string(1100, 'a') + "\",\"refresh\":false}", jsonHeaders, 413},
        BadInput{"malformed_json", http::verb::post, "/v1/hunt", "{\"name\":", jsonHeaders, 400},
        BadInput{"wrong_type", http::verb::post, "/v1/hunt", R"({"name":"Hero","refresh":1})", jsonHeaders, 400},
        BadInput{"bad_nickname", http::verb::post, "/v1/hunt", R"({"name":"<script>","refresh":false})", jsonHeaders,
                 400},
        BadInput{"no_client_header",
                 http::verb::post,
                 "/v1/hunt",
                 R"({"name":"Hero","refresh":false})",
                 {{"Content-Type", "application/json"}},
                 400},
        BadInput{"not_json_type",
                 http::verb::post,
                 "/v1/hunt",
                 R"({"name":"Hero","refresh":false})",
                 {{"Content-Type", "text/plain"}, {"X-Maple-Client", "1"}},
                 415},
        BadInput{"get_hunt", http::verb::get, "/v1/hunt", "", jsonHeaders, 405},
        BadInput{"post_metrics", http::verb::post, "/metrics", "", jsonHeaders, 405},
        BadInput{"other_path", http::verb::post, "/v1/other", R"({"name":"Hero","refresh":false})", jsonHeaders, 404}),
    [](const auto &info) { return std::string(info.param.label); });

// The slow request announces 40 body bytes and sends 4, so the service is left waiting for the
// other 36 while the second client is served.
TEST_F(ServiceHttp, SlowClientIsCutOffWithoutBlockingOthers)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket slow(io);
    slow.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    boost::asio::write(
        slow, boost::asio::buffer(std::string("POST /v1/hunt HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n{\"na")));
    // Meanwhile another client is served at once.
    EXPECT_EQ(hunt("Hero").status, 200);
    // The service closes the slow connection after its read time-out (2 s here). The read
    // gives up after a minute, so a connection kept open fails the test rather than hangs it.
    const timeval patience{60, 0};
    ASSERT_EQ(::setsockopt(slow.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    char byte;
    boost::system::error_code ec;
    slow.read_some(boost::asio::buffer(&byte, 1), ec);
    // A close can show up as an orderly end or as a reset, so both pass. If the service sent even
    // one byte first, the read would succeed and the test would fail.
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
}

// std::launch::async gives each request its own thread. One that arrives after the fetch has ended
// finds the cached entry, so the counts of one id call and four calls in all hold either way.
TEST_F(ServiceHttp, HundredConcurrentRequestsForOneNameShareOneFetch)
{
    api.delay(std::chrono::milliseconds(100)); // keep the fetch open while they all arrive
    std::vector<std::future<Exchange>> answers;
    for (int i = 0; i < 100; ++i)
        answers.push_back(std::async(std::launch::async, [this] { return hunt("Hero"); }));
    for (auto &a : answers) {
        const Exchange e = a.get();
        EXPECT_EQ(e.status, 200);
        EXPECT_EQ(json::parse(e.body)["force"], 240);
    }
    EXPECT_EQ(api.idCalls(), 1);
    EXPECT_EQ(api.calls(), 4);
}

// Times from the first fetch: cached at 300 s, refreshed at 300, refresh withheld at 359,
// refreshed at 360, cached at 1259, expired at 1260. Each fetch restarts both the 900 s lifetime
// and the 60 s wait for a refresh.
TEST_F(ServiceHttp, CacheLastsItsLifetimeAndManualRefreshBypassesItOnceAMinute)
{
    ASSERT_EQ(hunt("Hero").status, 200);
    ASSERT_EQ(api.idCalls(), 1);
    clock.advance(300);
    const Exchange cached = hunt("HERO"); // the same character whatever the case
    EXPECT_EQ(cached.status, 200);
    EXPECT_EQ(cached.headers.at("X-Maple-TTL"), "600"); // what is left of the 15 minutes
    EXPECT_EQ(api.idCalls(), 1);
    // A manual refresh of an entry older than a minute fetches anew …
    EXPECT_EQ(hunt("Hero", true).status, 200);
    EXPECT_EQ(api.idCalls(), 2);
    // … but not again within the minute.
    clock.advance(59);
    // A refresh that comes too early is not an error: it is answered with 200 from the entry, 59 s
    // old here.
    EXPECT_EQ(hunt("Hero", true).status, 200);
    EXPECT_EQ(api.idCalls(), 2);
    // The entry is now exactly 60 s old, and that is enough for a refresh.
    clock.advance(1);
    EXPECT_EQ(hunt("Hero", true).status, 200);
    EXPECT_EQ(api.idCalls(), 3);
    // The entry ends 15 minutes after its fetch, whatever the time of day.
    clock.advance(899);
    EXPECT_EQ(hunt("Hero").headers.at("X-Maple-TTL"), "1");
    EXPECT_EQ(api.idCalls(), 3);
    // At exactly 900 s the entry no longer counts, so even a plain request fetches.
    clock.advance(1);
    EXPECT_EQ(hunt("Hero").status, 200);
    EXPECT_EQ(api.idCalls(), 4);
}

// An upstream 500 becomes a 502 whose body names the upstream status, while an unknown character
// gets 404. The last request asks for Hero again and succeeds, so the earlier failure was not kept
// as the answer for that name.
TEST_F(ServiceHttp, UpstreamFaultsGiveClearErrorsNotRecommendations)
{
    api.failWith(500);
    const Exchange down = hunt("Hero");
    EXPECT_EQ(down.status, 502);
    EXPECT_NE(down.body.find("500"), std::string::npos);
    // The first call of the fetch failed twice, and the remaining calls for the name were not
    // tried.
    EXPECT_EQ(api.calls(), 2); // the call and its one retry
    api.failWith(0);
    EXPECT_EQ(hunt("NoSuchOne").status, 404);

    api.failNext(1, 500); // a passing fault: the retry saves the request
    EXPECT_EQ(hunt("Hero").status, 200);
}

// A missing field is reported by name with a 502 instead of being filled with a default that would
// lead to wrong grounds.
TEST_F(ServiceHttp, MissingUpstreamFieldIsAnUpstreamError)
{
    api.drop("character_level");
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, 502);
    EXPECT_NE(e.body.find("character_level"), std::string::npos);
}

// Two hunts and one unknown path make three requests; the second hunt is the one cache hit, so
// upstream sees only the four calls of the first. The request for the metrics is not in the text
// it returns, or the counts would be higher.
TEST_F(ServiceHttp, MetricsCountRequestsUpstreamCallsAndCacheHits)
{
    hunt("Hero");
    hunt("Hero");
    sendRequest(port(), http::verb::get, "/nope", "", {});
    const std::string text = sendRequest(port(), http::verb::get, "/metrics", "", {}).body;
    EXPECT_NE(text.find("maple_hunt_requests_total{status=\"200\"} 2"), std::string::npos) << text;
    EXPECT_NE(text.find("maple_hunt_requests_total{status=\"404\"} 1"), std::string::npos);
    EXPECT_NE(text.find("maple_hunt_upstream_calls_total{outcome=\"ok\"} 4"), std::string::npos);
    EXPECT_NE(text.find("maple_hunt_cache_hits_total 1"), std::string::npos);
    EXPECT_NE(text.find("maple_hunt_request_duration_seconds_count 3"), std::string::npos);
    EXPECT_EQ(text.find(apiKey), std::string::npos);
}

// Eight calls at four a name cover two names. With a queue time of 0 nobody waits for more, so the
// other eight requests are refused at once. That all eight calls end in two complete answers shows
// that a fetch gets its four calls together or none; taken singly, they could be scattered over
// names that never finish.
TEST_F(ServiceFixture, BurstBeyondTheKeysLimitGets503AndUpstreamSeesNoMoreThanTheLimit)
{
    Config c = defaults();
    c.upstreamRate = 1; // 1 call a second, 8 at once: two names
    c.upstreamBurst = 8;
    c.queueMs = 0;
    service = startService(c);
    ASSERT_TRUE(service);
    std::vector<std::future<Exchange>> answers;
    // The names differ so that the requests can neither share a fetch nor hit the cache.
    for (int i = 0; i < 10; ++i)
        answers.push_back(std::async(std::launch::async, [this, i] { return hunt("Many" + std::to_string(i)); }));
    int ok = 0, refused = 0;
    for (auto &a : answers) {
        const Exchange e = a.get();
        ok += e.status == 200;
        if (e.status == 503) {
            ++refused;
            EXPECT_EQ(e.headers.count("Retry-After"), 1u);
        }
    }
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(refused, 8);
    EXPECT_EQ(api.calls(), 8);
}

TEST_F(ServiceFixture, FetchQueuesForItsTurnUpToTheQueueTime)
{
    Config c = defaults();
    c.upstreamRate = 4; // one name a second
    c.upstreamBurst = 4;
    c.queueMs = 1500; // the second name waits a second, the third would wait two
    service = startService(c);
    ASSERT_TRUE(service);
    std::vector<std::future<Exchange>> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back(std::async(std::launch::async, [this, i] { return hunt("Many" + std::to_string(i)); }));
    // Counted by status, because which of the three requests goes first is up to the thread
    // scheduler.
    std::map<int, int> statuses;
    for (auto &a : answers)
        statuses[a.get().status]++;
    EXPECT_EQ(statuses[200], 2);
    EXPECT_EQ(statuses[503], 1);
    EXPECT_EQ(api.calls(), 8);
}

// A time-out gives 504, apart from the 502 for an upstream that answers with an error.
TEST_F(ServiceFixture, SlowUpstreamTimesOut)
{
    Config c = defaults();
    c.upstreamTimeoutMs = 300;
    service = startService(c);
    ASSERT_TRUE(service);
    // The stand-in would answer after 3 s; a 504 shows the call and its retry were cut off.
    api.delay(std::chrono::milliseconds(3000));
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, 504) << e.body;
    EXPECT_NE(e.body.find("timeout"), std::string::npos) << e.body;
}

// Answers from the cache use up the client's limit too: three requests spend the burst of 3
// although only the first was fetched. One second at a rate of 1 then allows one more.
TEST_F(ServiceFixture, ClientBeyondItsLimitGets429)
{
    Config c = defaults();
    c.clientRate = 1;
    c.clientBurst = 3;
    service = startService(c);
    ASSERT_TRUE(service);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hunt("Hero").status, 200);
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, 429);
    EXPECT_EQ(api.idCalls(), 1);
    clock.advance(1);
    EXPECT_EQ(hunt("Hero").status, 200);
}

// Two instances with one Redis: what one fetched, the other answers without a fetch.
TEST_F(ServiceFixture, TwoInstancesShareOneRedisCache)
{
#ifndef MAPLE_REDIS_SERVER
    GTEST_SKIP() << "redis-server is not installed";
#else
    // A free port: bind 0, read it, let Redis take it.
    unsigned short redisPort = 0;
    {
        // The inner scope closes the probing acceptor, so the port is free again before Redis
        // binds it.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        redisPort = probe.local_endpoint().port();
    }
    const pid_t redis = ::fork();
    ASSERT_GE(redis, 0);
    // Only the child enters here. A successful exec replaces it with Redis, which writes nothing
    // to disk and stays in the foreground, so the pid from fork() remains the one to signal. If
    // exec fails, the child ends with _exit() and does not go on to run the rest of the tests.
    if (redis == 0) {
        const std::string portText = std::to_string(redisPort);
        // Redis's start-up banner and warnings stay out of the test's output.
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
            ::dup2(quiet, STDOUT_FILENO);
        ::execl(MAPLE_REDIS_SERVER, MAPLE_REDIS_SERVER, "--port", portText.c_str(), "--bind", "127.0.0.1", "--save", "",
                "--appendonly", "no", "--daemonize", "no", "--loglevel", "warning", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Stops and reaps Redis however the test ends, including the early return of a failed ASSERT.
    // It is declared before the second instance, so that instance is destroyed while Redis is
    // still there.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{redis};
    // Wait until Redis accepts connections.
    bool up = false;
    // Up to 600 tries 50 ms apart, about 30 s. Each try uses a new socket, since one whose connect
    // failed may not be usable for another.
    for (int i = 0; i < 600 && !up; ++i) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket s(io);
        boost::system::error_code ec;
        s.connect({boost::asio::ip::make_address("127.0.0.1"), redisPort}, ec);
        up = !ec;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up);

    Config c = defaults();
    c.redis = "redis://127.0.0.1:" + std::to_string(redisPort);
    service = startService(c);
    auto second = startService(c);
    ASSERT_TRUE(service && second);
    ASSERT_EQ(hunt("Hero").status, 200);
    EXPECT_EQ(api.idCalls(), 1);
    // The second instance has never seen this character, so an unchanged id count means the answer
    // came from Redis. The lower-case name shows that the shared entry ignores case as well.
    const Exchange other = sendRequest(second->local().port(), http::verb::post, "/v1/hunt", huntBody("hero"));
    ASSERT_EQ(other.status, 200);
    EXPECT_EQ(json::parse(other.body)["force"], 240);
    EXPECT_EQ(api.idCalls(), 1);
    // Expiry holds across instances too.
    clock.advance(900);
    // The entry was stored by the first instance, yet at 900 s the second treats it as ended and
    // makes the fetch itself.
    EXPECT_EQ(sendRequest(second->local().port(), http::verb::post, "/v1/hunt", huntBody("Hero")).status, 200);
    EXPECT_EQ(api.idCalls(), 2);
#endif
}

} // namespace
