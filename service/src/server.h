#pragma once
#include <utility>

#include "hunt.h"
#include "metrics.h"
#include "rate_limiter.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>

struct ServerSettings {
    std::chrono::milliseconds readTimeout{10000}; // a whole request, and the idle time between two
    std::chrono::milliseconds writeTimeout{10000};
    std::string clientHeader; // when set, the client address is this header's value (behind a proxy)
};

// The HTTP/1.1 front: keep-alive connections, each served by one coroutine on its own
// strand. POST /v1/hunt, GET /healthz and GET /metrics; everything else 404 or 405.
class Server {
public:
    Server(boost::asio::io_context &io, boost::asio::ip::tcp::endpoint listen, Hunt &hunt, ClientLimiter &clients,
           Metrics &metrics, ServerSettings settings);

    // The address actually bound (port 0 picks a free one).
    boost::asio::ip::tcp::endpoint local() const { return acceptor_.local_endpoint(); }
    // Starts accepting on the io_context.
    void start();
    // Stops accepting (connections in progress end on their own).
    void stop();

private:
    boost::asio::awaitable<void> accept();
    boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context &io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Hunt &hunt_;
    ClientLimiter &clients_;
    Metrics &metrics_;
    ServerSettings settings_;
};
