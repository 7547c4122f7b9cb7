#pragma once
#include <utility>

#include "connections.h"
#include "hunt.h"
#include "log.h"
#include "metrics.h"
#include "rate_limiter.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

// A network a trusted proxy may be in: an address and a prefix length.
struct ProxyNetwork {
    boost::asio::ip::address address;
    unsigned prefix = 0;
    bool contains(const boost::asio::ip::address &peer) const;
};

// "ADDRESS[/BITS],…" as networks; nothing when one does not parse.
std::optional<std::vector<ProxyNetwork>> parseProxies(const std::string &text);

struct ServerSettings {
    // From the service's settings (config.cpp holds their defaults).
    std::chrono::milliseconds readTimeout{0}; // a whole request, and the idle time between two
    std::chrono::milliseconds writeTimeout{0};
    // When set, the client is this header's address, on requests from a trusted proxy only.
    std::string clientHeader;
    std::vector<ProxyNetwork> proxies;
    std::size_t maxConnections = 0;
    std::size_t maxConnectionsPerClient = 0;
};

// The HTTP/1.1 front: keep-alive connections, each served by one coroutine on its own
// strand. POST /v1/hunt, GET /healthz and GET /metrics; everything else 404 or 405.
class Server {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    Server(boost::asio::io_context &io, boost::asio::ip::tcp::endpoint listen, Hunt &hunt, ClientLimiter &clients,
           Metrics &metrics, Log &log, ServerSettings settings);

    // The address actually bound (port 0 picks a free one).
    boost::asio::ip::tcp::endpoint local() const { return local_; }
    // Starts accepting on the io_context.
    void start();
    // Stops accepting; idle connections are closed, the others after their answer.
    void stop();
    // Connections still open.
    std::size_t open() const { return connections_.open(); }

    // The client a request is counted against (exposed for tests).
    std::string clientOf(const boost::asio::ip::address &peer, std::string_view header) const;

private:
    boost::asio::awaitable<void> accept();
    // One connection: reads requests, writes their answers, until either side ends it.
    boost::asio::awaitable<void> session(std::shared_ptr<Connections::Entry> connection, boost::asio::ip::address peer);
    // The answer to one well-formed request, by its path and method.
    boost::asio::awaitable<Response> route(const Request &request, const boost::asio::ip::address &peer);
    // POST /v1/hunt: the client's rate, the body's form, then the recommendation.
    boost::asio::awaitable<Response> hunt(const Request &request, const std::string &client);

    boost::asio::io_context &io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint local_;
    Hunt &hunt_;
    ClientLimiter &clients_;
    Metrics &metrics_;
    Log &log_;
    ServerSettings settings_;
    Connections connections_;
    std::atomic<bool> stopping_{false};
};
