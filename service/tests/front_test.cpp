// The front door: who a request is counted against (a proxy's header only from the proxy,
// and only when it is an address), the per-client connection cap, the bucket cap, and the
// key and upstream URL the service refuses to send.
#include "service_fixture.h"

#include "config.h"
#include "connections.h"
#include "rate_limiter.h"
#include "upstream.h"

#include <boost/asio/read.hpp>

#include <cstdlib>

namespace http = boost::beast::http;
namespace ip = boost::asio::ip;

namespace {

// The address of the connection's other end, the value of the configured header, and the name the
// request is then counted under.
struct ClientCase {
    const char *label;
    const char *peer;
    std::string header;
    const char *client;
};

// ServiceFixture already brings gtest's Test class, so only the parameter interface is added;
// TestWithParam would bring a second Test base.
class ClientIdentity : public ServiceFixture, public ::testing::WithParamInterface<ClientCase> { };

TEST_P(ClientIdentity, ComesFromTheHeaderOnlyThroughATrustedProxy)
{
    Config c = defaults();
    c.clientHeader = "X-Real-IP";
    // One single address and one network, so both forms of an entry are tried.
    c.proxies = "10.0.0.1, 2001:db8:1::/48";
    service = startService(c);
    ASSERT_TRUE(service);
    const ClientCase &k = GetParam();
    // clientOf is called directly, because a connection made on this machine could not come from
    // the peers in the table.
    EXPECT_EQ(service->server().clientOf(ip::make_address(k.peer), k.header), k.client);
}

// In a list the last entry counts, since that is the one the nearest proxy added; the earlier ones
// may be the client's own words. A value that is no address falls back to the proxy's address.
// IPv6 clients are counted by their /64, because one user commonly holds a whole /64 and could
// otherwise change address for each request. An IPv4 address mapped into IPv6 counts as plain
// IPv4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientIdentity,
    ::testing::Values(
        ClientCase{"proxy_v4", "10.0.0.1", "203.0.113.7", "203.0.113.7"},
        ClientCase{"untrusted_peer_spoofs", "198.51.100.9", "203.0.113.7", "198.51.100.9"},
        ClientCase{"proxy_list_takes_the_last", "10.0.0.1", "1.2.3.4, 203.0.113.7", "203.0.113.7"},
        ClientCase{"proxy_garbage_counts_against_the_proxy", "10.0.0.1", std::string(7000, 'x'), "10.0.0.1"},
        ClientCase{"proxy_not_an_address", "10.0.0.1", "unknown", "10.0.0.1"},
        ClientCase{"proxy_in_v6_network", "2001:db8:1:5::2", "2001:db8:aaaa:bbbb:1:2:3:4", "2001:db8:aaaa:bbbb::/64"},
        ClientCase{"v6_peer_by_64", "2001:db8:9:9:ffff::1", "", "2001:db8:9:9::/64"},
        ClientCase{"v4_mapped", "::ffff:192.0.2.5", "", "192.0.2.5"}),
    [](const auto &info) { return std::string(info.param.label); });

// With no proxies named there is nobody to believe the header from, so the peer's address stands,
// and the log tells the operator that the setting has no effect.
TEST_F(ServiceFixture, ClientHeaderWithoutProxiesIsIgnoredAndSaidSo)
{
    Config c = defaults();
    c.clientHeader = "X-Real-IP";
    service = startService(c);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->server().clientOf(ip::make_address("10.0.0.1"), "203.0.113.7"), "10.0.0.1");
    EXPECT_TRUE(logged("--client-header X-Real-IP is ignored"));
}

// A flood from more addresses than the table holds: the least recently seen buckets go, so
// a client new to the service is still answered, and no more buckets are kept than allowed.
TEST_F(ServiceFixture, FullBucketTableStillAnswersANewClient)
{
    Config c = defaults();
    c.clientRate = 1;
    c.clientBurst = 2;
    c.clientBuckets = 16;
    c.clientHeader = "X-Real-IP";
    c.proxies = "127.0.0.1";
    service = startService(c);
    ASSERT_TRUE(service);
    const auto from = [this](const std::string &client) {
        return sendRequest(port(), http::verb::post, "/v1/hunt", huntBody("Hero"),
                           {{"Content-Type", "application/json"}, {"X-Maple-Client", "1"}, {"X-Real-IP", client}})
            .status;
    };
    ASSERT_EQ(from("192.0.2.1"), 200);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(from("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200)), 200) << i;
    EXPECT_EQ(from("198.51.100.7"), 200);
    EXPECT_EQ(api.idCalls(), 1);
}

TEST(ClientLimit, AFullTableDropsTheLeastRecentlySeenAndKeepsAnActiveClientsLimit)
{
    ManualClock clock(0);
    ClientLimiter clients(clock, 1, 2, 64); // four buckets in each of 16 shards
    EXPECT_TRUE(clients.allow("203.0.113.9"));
    EXPECT_TRUE(clients.allow("203.0.113.9"));
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        answered += clients.allow("client-" + std::to_string(i));
        // The active client is refused (its burst is spent) and stays the most recently seen.
        EXPECT_FALSE(clients.allow("203.0.113.9")) << i;
    }
    EXPECT_EQ(answered, 1000);
    EXPECT_LE(clients.tracked(), 64u);
    clock.advance(1);
    EXPECT_TRUE(clients.allow("203.0.113.9"));
}

TEST_F(ServiceFixture, ClientAtItsConnectionCapLosesItsOldestIdleConnection)
{
    Config c = defaults();
    c.maxConnectionsPerClient = 3;
    service = startService(c);
    ASSERT_TRUE(service);
    boost::asio::io_context io;
    // The sockets stay open in order of connection, so the front one is the oldest.
    std::vector<std::unique_ptr<ip::tcp::socket>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<ip::tcp::socket>(io));
        idle.back()->connect({ip::make_address("127.0.0.1"), port()});
        // One exchange each, so every connection is registered before the next.
        http::request<http::empty_body> request{http::verb::get, "/healthz", 11};
        request.set(http::field::host, "x");
        http::write(*idle.back(), request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(*idle.back(), buffer, response);
        ASSERT_EQ(response.result_int(), 200u);
    }
    // A fourth connection is served; the oldest idle one is closed for it.
    EXPECT_EQ(sendRequest(port(), http::verb::get, "/healthz", "", {}).status, 200);
    char byte;
    boost::system::error_code ec;
    // Nothing more was asked on this connection, so the read can only end when the service closes
    // it.
    boost::asio::read(*idle.front(), boost::asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
    // The counter must have left 0; the exact number is not checked.
    EXPECT_EQ(metricsText().find("maple_hunt_events_total{kind=\"shed_connection\"} 0"), std::string::npos);
}

// Sets only the URL and the key; the other settings keep their defaults.
UpstreamSettings settings(const std::string &url, const std::string &key)
{
    UpstreamSettings s;
    s.url = url;
    s.key = key;
    return s;
}

TEST(UpstreamSettings, RefuseAKeyThatBreaksHeadersAndAKeySentInClear)
{
    std::string error;
    // A line break in the key would end its header and start another one in each upstream request.
    EXPECT_FALSE(
        UpstreamClient::make(settings("https://open.api.nexon.com/maplestory/v1", "key\r\nX-Evil: 1"), &error));
    EXPECT_EQ(error.find("X-Evil"), std::string::npos); // the key is never echoed
    // Plain http would send the key readable over the network, so it is refused for a public host
    // and allowed for the loopback addresses below.
    EXPECT_FALSE(UpstreamClient::make(settings("http://open.api.nexon.com/maplestory/v1", "key"), &error));
    EXPECT_NE(error.find("clear"), std::string::npos);
    // The test starts no server on this port: make must succeed without connecting.
    EXPECT_TRUE(UpstreamClient::make(settings("http://127.0.0.1:9/maplestory/v1", "key"), &error));
    EXPECT_TRUE(UpstreamClient::make(settings("http://[::1]:9/maplestory/v1", "key"), &error)) << error;

    ::setenv("MAPLE_NEXON_API_KEY", "abc\r\nX-Evil: 1", 1);
    // With no file named, the key comes from the environment and must pass the same rule on line
    // breaks.
    EXPECT_FALSE(readApiKey("", &error));
    EXPECT_NE(error.find("header"), std::string::npos);
    ::setenv("MAPLE_NEXON_API_KEY", "test_key_123", 1);
    EXPECT_EQ(readApiKey("", &error).value_or(""), "test_key_123");
    ::unsetenv("MAPLE_NEXON_API_KEY");
}

TEST(Settings, WriteTimeoutIsItsOwnAndTheDefaultsFitADevelopmentKey)
{
    std::string error;
    // Two different values, so that one time-out stored in the other's place would show.
    const auto c = parseConfig({"--read-timeout-ms", "1000", "--write-timeout-ms", "3000"}, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->readTimeoutMs, 1000);
    EXPECT_EQ(c->writeTimeoutMs, 3000);
    EXPECT_LE(c->upstreamBurst, 5);
    EXPECT_EQ(c->upstreamDaily, 1000);
    EXPECT_EQ(c->cacheSeconds, 900);
    // A client's fetches stay well under the key's capacity (calls a second, 4 a name).
    EXPECT_LE(c->clientMissRate * 4, c->upstreamRate / 4);
    // A flag at the end with no value after it is an error.
    EXPECT_FALSE(parseConfig({"--proxies"}, &error));
}

} // namespace
