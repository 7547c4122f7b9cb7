// The service against an upstream that misbehaves and against every error the NEXON Open
// API names: each gives a clear status, nothing is allocated beyond the body limit, and
// the process serves on.
#include "raw_server.h"
#include "service_fixture.h"

#include <nlohmann/json.hpp>

#include <future>

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

struct HostileReply {
    const char *label;
    std::string head; // sent after the request's head
    std::size_t filler; // bytes of body sent after the head (as far as the service reads them)
    const char *said; // in the answer's error
};

class HostileUpstream : public ServiceFixture, public ::testing::WithParamInterface<HostileReply> { };

TEST_P(HostileUpstream, IsRefusedAsAMalformedReplyAndTheServiceServesOn)
{
    const HostileReply &c = GetParam();
    RawServer bad([&c](boost::asio::ip::tcp::socket &socket, const std::atomic<bool> &) {
        if (!RawServer::readHead(socket))
            return;
        boost::system::error_code ec;
        boost::asio::write(socket, boost::asio::buffer(c.head), ec);
        const std::string chunk(64 * 1024, 'x');
        for (std::size_t sent = 0; sent < c.filler && !ec; sent += chunk.size())
            boost::asio::write(socket, boost::asio::buffer(chunk), ec);
    });
    Config config = defaults();
    config.upstream = "http://127.0.0.1:" + std::to_string(bad.port()) + "/maplestory/v1";
    service = startService(config);
    ASSERT_TRUE(service);
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, 502) << e.body;
    EXPECT_NE(e.body.find(c.said), std::string::npos) << e.body;
    EXPECT_EQ(e.body.find("unreachable"), std::string::npos) << e.body;
    EXPECT_EQ(bad.accepted(), 1); // a malformed reply is not retried
    EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
    EXPECT_NE(metricsText().find("maple_hunt_upstream_calls_total{outcome=\"malformed\"} 1"), std::string::npos);
    EXPECT_TRUE(logged("upstream"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileUpstream,
    ::testing::Values(
        HostileReply{"huge_length", "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n{\"ocid\":", 0,
                     "announces"},
        HostileReply{"ten_megabytes", "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n", 10485760, "announces"},
        HostileReply{"endless_body", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 2 * 1024 * 1024, "larger than"},
        HostileReply{"endless_chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n",
                     2 * 1024 * 1024, "larger than"},
        HostileReply{"gzip_then_chunked",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 0,
                     "Transfer-Encoding"},
        HostileReply{"not_http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", 0, "HTTP"},
        HostileReply{"huge_head", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n", 0, "head"}),
    [](const auto &info) { return std::string(info.param.label); });

struct NamedError {
    const char *label;
    int upstreamStatus;
    const char *name;
    int status; // the service's answer
    int calls; // upstream calls made for it
    bool retryAfter;
    const char *said;
};

class ApiErrors : public ServiceFixture, public ::testing::WithParamInterface<NamedError> { };

TEST_P(ApiErrors, AreJudgedByTheirNameNotTheirStatus)
{
    const NamedError &c = GetParam();
    service = startService(defaults());
    ASSERT_TRUE(service);
    api.failWith(c.upstreamStatus, c.name);
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, c.status) << e.body;
    EXPECT_NE(e.body.find(c.said), std::string::npos) << e.body;
    EXPECT_EQ(api.calls(), c.calls);
    EXPECT_EQ(e.headers.count("Retry-After"), c.retryAfter ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiErrors,
    ::testing::Values(NamedError{"server_error", 500, "OPENAPI00001", 502, 2, false, "OPENAPI00001"},
                      NamedError{"no_permission", 403, "OPENAPI00002", 502, 1, false, "OPENAPI00002"},
                      NamedError{"bad_key", 400, "OPENAPI00005", 502, 1, false, "key is not valid"},
                      NamedError{"bad_path", 400, "OPENAPI00006", 502, 1, false, "OPENAPI00006"},
                      NamedError{"rate", 429, "OPENAPI00007", 503, 1, true, "rate"},
                      NamedError{"preparing", 400, "OPENAPI00009", 503, 1, true, "preparing"},
                      NamedError{"game_maintenance", 400, "OPENAPI00010", 503, 1, true, "game is under maintenance"},
                      NamedError{"api_maintenance", 503, "OPENAPI00011", 503, 1, true, "API is under maintenance"},
                      NamedError{"undocumented", 400, "OPENAPI00012", 502, 1, false, "OPENAPI00012"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ServiceFixture, WrongKeyIsNotNoSuchCharacterAndIsLogged)
{
    api.requireKey("the-right-key");
    service = startService(defaults());
    ASSERT_TRUE(service);
    const Exchange e = hunt("Hero");
    EXPECT_EQ(e.status, 502) << e.body;
    EXPECT_TRUE(logged("check --key-file"));
    // Nothing was remembered as missing: with the key right, the name is found.
    api.requireKey(apiKey);
    EXPECT_EQ(hunt("Hero").status, 200);
}

TEST_F(ServiceFixture, RateRefusalPausesEveryFetchOfTheKey)
{
    service = startService(defaults());
    ASSERT_TRUE(service);
    api.failWith(429);
    EXPECT_EQ(hunt("Hero").status, 503);
    EXPECT_EQ(api.calls(), 1);
    api.failWith(0);
    // Another name within the pause: refused without a call.
    const Exchange paused = hunt("Lowbie");
    EXPECT_EQ(paused.status, 503) << paused.body;
    EXPECT_EQ(api.calls(), 1);
    EXPECT_NE(metricsText().find("maple_hunt_events_total{kind=\"upstream_back_off\"} 1"), std::string::npos);
    clock.advance(61);
    EXPECT_EQ(hunt("Lowbie").status, 200);
}

TEST_F(ServiceFixture, DayWithoutDataIsNoDataYetAndNullListsAreEmpty)
{
    api.add({.name = "Newbie", .job = "히어로", .level = 1, .authentic = {}, .noData = true});
    api.add({.name = "Nulls", .job = "비숍", .level = 270, .authentic = {130}, .nullStats = true, .nullSymbols = true});
    service = startService(defaults());
    ASSERT_TRUE(service);
    const Exchange empty = hunt("Newbie");
    EXPECT_EQ(empty.status, 404) << empty.body;
    EXPECT_NE(empty.body.find("no data"), std::string::npos);
    EXPECT_EQ(api.calls(), 2); // the look-up and the basic reply, nothing after
    const Exchange nulls = hunt("Nulls");
    ASSERT_EQ(nulls.status, 200) << nulls.body;
    EXPECT_EQ(json::parse(nulls.body)["power"], 0);
    EXPECT_EQ(json::parse(nulls.body)["level"], 270);
    EXPECT_EQ(json::parse(nulls.body)["force"], 0);
}

// A name look-up under the test's control: each look-up is held, answered with the
// stand-in's loopback address, or made to throw, as the test says.
class ScriptedLookUp {
public:
    using Done = std::function<void(boost::system::error_code, std::vector<boost::asio::ip::tcp::endpoint>)>;
    enum class Step { Answer, Hold, Throw };

    // The steps for the first look-ups, in order; later ones are answered.
    explicit ScriptedLookUp(std::vector<Step> script)
        : script_(std::move(script))
    {
    }
    ~ScriptedLookUp() { releaseHeld(); }

    UpstreamLookUp function()
    {
        return [this](const std::string &, const std::string &port, Done done) {
            std::unique_lock lock(mutex_);
            const Step step = started_ < script_.size() ? script_[started_] : Step::Answer;
            ++started_;
            port_ = static_cast<unsigned short>(std::stoi(port));
            if (step == Step::Throw)
                throw std::runtime_error("the look-up fell over");
            if (step == Step::Hold) {
                held_.push_back(std::move(done));
                return;
            }
            lock.unlock();
            done({}, {{boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))}});
        };
    }
    // Answers every held look-up now.
    void releaseHeld()
    {
        std::vector<Done> held;
        unsigned short port = 0;
        {
            const std::lock_guard lock(mutex_);
            held.swap(held_);
            port = port_;
        }
        for (Done &done : held)
            done({}, {{boost::asio::ip::make_address("127.0.0.1"), port}});
    }
    std::size_t started()
    {
        const std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::vector<Step> script_;
    std::size_t started_ = 0;
    unsigned short port_ = 0;
    std::vector<Done> held_;
};

// The figure of one metrics line, e.g. "maple_hunt_shared_fetches_total".
std::uint64_t metricValue(const std::string &text, const std::string &line)
{
    const std::size_t at = text.find("\n" + line + " ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + line.size() + 2));
}

TEST_F(ServiceFixture, NameLookUpThatNeverEndsCountsAgainstTheCallsDeadline)
{
    ScriptedLookUp lookUp({ScriptedLookUp::Step::Hold, ScriptedLookUp::Step::Hold});
    Config config = defaults();
    config.upstreamTimeoutMs = 300;
    service = startService(config, lookUp.function());
    ASSERT_TRUE(service);
    // The look-ups never answer: the call ends at its deadline, and so does its one retry.
    auto answer = std::async(std::launch::async, [this] { return hunt("Hero"); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready); // a guard, not a figure
    const Exchange e = answer.get();
    EXPECT_EQ(e.status, 504) << e.body;
    EXPECT_NE(e.body.find("name look-up of 127.0.0.1 did not end"), std::string::npos) << e.body;
    EXPECT_EQ(lookUp.started(), 2u);
    EXPECT_EQ(api.calls(), 0);
    EXPECT_NE(metricsText().find("maple_hunt_upstream_calls_total{outcome=\"timeout\"} 2"), std::string::npos);
    // The look-ups' late answers change nothing; the next call looks the name up afresh.
    lookUp.releaseHeld();
    EXPECT_EQ(hunt("Hero").status, 200);
    EXPECT_EQ(api.idCalls(), 1);
}

TEST_F(ServiceFixture, ExceptionInAFetchAnswersEveryWaiterAndTheNextRequestFetchesAfresh)
{
    // The first look-up is held until every request has joined the fetch; the second (the
    // fetch's next call) throws.
    ScriptedLookUp lookUp({ScriptedLookUp::Step::Hold, ScriptedLookUp::Step::Throw});
    service = startService(defaults(), lookUp.function());
    ASSERT_TRUE(service);
    constexpr int waiters = 6;
    std::vector<std::future<Exchange>> answers;
    for (int i = 0; i < waiters; ++i)
        answers.push_back(std::async(std::launch::async, [this] { return hunt("Hero"); }));
    ASSERT_TRUE(waitFor([&] {
        return lookUp.started() == 1 && metricValue(metricsText(), "maple_hunt_shared_fetches_total") == waiters - 1;
    }));
    lookUp.releaseHeld();
    for (auto &answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready); // a guard, not a figure
        const Exchange e = answer.get();
        EXPECT_EQ(e.status, 500) << e.body;
        EXPECT_NE(e.body.find("internal error while fetching"), std::string::npos) << e.body;
    }
    EXPECT_TRUE(logged("the look-up fell over"));
    EXPECT_NE(metricsText().find("maple_hunt_events_total{kind=\"fetch_exception\"} 1"), std::string::npos);
    EXPECT_EQ(api.idCalls(), 1);
    // The name's flight is over: the next request starts a fetch of its own, which succeeds.
    const Exchange again = hunt("Hero");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(api.idCalls(), 2);
    EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
}

} // namespace
