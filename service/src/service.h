#pragma once

#include "cache.h"
#include "clock.h"
#include "config.h"
#include "grounds.h"
#include "hunt.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "server.h"
#include "upstream.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The whole service: its parts wired together, and the threads that run them.
class Service {
public:
    // Nothing with error set when the listen address, upstream URL or Redis URL is bad or
    // the address cannot be bound.
    static std::unique_ptr<Service> make(const Config &config, std::string apiKey, grounds::Grounds grounds,
                                         const Clock &clock, std::string *error);
    ~Service();

    boost::asio::ip::tcp::endpoint local() const { return server_->local(); }
    Metrics &metrics() { return metrics_; }
    // Runs the service on `threads` threads until stop().
    void start(int threads);
    void stop();

private:
    Service(const Config &config, const Clock &clock, grounds::Grounds grounds);

    Config config_;
    const Clock &clock_;
    grounds::Grounds grounds_;
    Metrics metrics_;
    boost::asio::io_context io_;
    std::unique_ptr<CharacterCache> cache_;
    std::unique_ptr<RateLimiter> limiter_;
    std::unique_ptr<ClientLimiter> clients_;
    std::optional<UpstreamClient> upstream_;
    std::unique_ptr<Hunt> hunt_;
    std::unique_ptr<Server> server_;
    std::vector<std::thread> threads_;
};

// "host:port" or "[v6]:port" as an endpoint.
std::optional<boost::asio::ip::tcp::endpoint> parseListen(const std::string &text);
