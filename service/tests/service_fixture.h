#pragma once

#include "manual_clock.h"
#include "service.h"
#include "standin_nexon.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One HTTP exchange as a client sees it.
struct Exchange {
    int status = 0; // 0: the connection failed or closed without an answer
    std::string body;
    std::map<std::string, std::string> headers;
};

// Sends one request on a fresh connection.
inline Exchange sendRequest(unsigned short port, boost::beast::http::verb method, const std::string &target,
                            const std::string &body,
                            const std::map<std::string, std::string> &headers
                            = {{"Content-Type", "application/json"}, {"X-Maple-Client", "1"}})
{
    namespace http = boost::beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec)
        return {};
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto &[k, v] : headers)
        request.set(k, v);
    request.body() = body;
    request.prepare_payload();
    request.keep_alive(false);
    http::write(socket, request, ec);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response, ec);
    if (ec && ec != http::error::end_of_stream)
        return {};
    Exchange out{static_cast<int>(response.result_int()), response.body(), {}};
    for (const auto &field : response)
        out.headers[std::string(field.name_string())] = std::string(field.value());
    return out;
}

// Whether the condition holds within about `seconds` (looked at every 10 ms).
template <typename Condition> bool waitFor(Condition condition, int seconds = 30)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline std::string huntBody(const std::string &name, bool refresh = false)
{
    return R"({"name":")" + name + R"(","refresh":)" + (refresh ? "true" : "false") + "}";
}

// A service on a free loopback port in this process, with a hand-moved clock, talking to
// a stand-in NEXON Open API that knows a few characters.
class ServiceFixture : public ::testing::Test {
protected:
    static constexpr const char *apiKey = "test-key-0123456789";
    // 2026-12-17 12:00:00 KST.
    static constexpr std::int64_t noonKst = 1797476400;

    Config defaults() const
    {
        Config c;
        c.listen = "127.0.0.1:0";
        c.upstream = api.url();
        c.upstreamRate = 1000;
        c.upstreamBurst = 1000;
        c.queueMs = 0;
        c.clientRate = 0;
        c.clientMissRate = 0;
        c.maxConnectionsPerClient = 1000;
        c.upstreamDaily = 1000000;
        c.readTimeoutMs = 2000;
        c.upstreamTimeoutMs = 10000; // wide: a busy machine may be slow to answer
        return c;
    }

    // `lookUp`: how the upstream's name is looked up (empty: the system's resolver).
    std::unique_ptr<Service> startService(const Config &config, UpstreamLookUp lookUp = {})
    {
        std::string error;
        auto rules = rules::Rules::loadBeside(MAPLE_SERVICE_GROUNDS, &error);
        EXPECT_TRUE(rules) << error;
        auto s = Service::make(
            config, apiKey, std::move(*rules), clock, &error,
            [this](const std::string &line) {
                const std::lock_guard lock(logMutex);
                logLines.push_back(line);
            },
            std::move(lookUp));
        EXPECT_TRUE(s) << error;
        if (s)
            s->start(4);
        return s;
    }

    void SetUp() override
    {
        api.add({"Hero", "히어로", 275, 98765432, {110, 70, 60}}); // Force 240
        api.add({"용사님", "아크메이지(불,독)", 262, 5000000, {20}}); // Force 20: short of every ground
        api.add({"Lowbie", "비숍", 199, 100000, {}}); // below the personal levels
        for (int i = 0; i < 40; ++i)
            api.add({"Many" + std::to_string(i), "보우마스터", 270, 1000000, {130}});
    }

    unsigned short port() const { return service->local().port(); }
    Exchange hunt(const std::string &name, bool refresh = false)
    {
        return sendRequest(port(), boost::beast::http::verb::post, "/v1/hunt", huntBody(name, refresh));
    }

    // Whether a logged line contains the text.
    bool logged(const std::string &text)
    {
        const std::lock_guard lock(logMutex);
        for (const std::string &line : logLines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string metricsText() { return sendRequest(port(), boost::beast::http::verb::get, "/metrics", "", {}).body; }

    std::mutex logMutex;
    std::vector<std::string> logLines;
    ManualClock clock{noonKst};
    StandinNexon api;
    std::unique_ptr<Service> service;
};
