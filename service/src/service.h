#pragma once

#include "cache.h"
#include "clock.h"
#include "config.h"
#include "hunt.h"
#include "key_budget.h"
#include "log.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "redis_client.h"
#include "rules/rules.h"
#include "server.h"
#include "shared_store.h"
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
    // Diagnostics go to standard error, or to `logSink`; the upstream's name is looked up
    // by the system's resolver, or by `lookUp`.
    static std::unique_ptr<Service> make(const Config &config, std::string apiKey, rules::Rules grounds,
                                         const Clock &clock, std::string *error, Log::Sink logSink = {},
                                         UpstreamLookUp lookUp = {});
    ~Service();

    boost::asio::ip::tcp::endpoint local() const { return server_->local(); }
    Metrics &metrics() { return metrics_; }
    // Runs the service on `threads` threads until stop().
    void start(int threads);
    // Stops accepting, lets answers in flight finish within `bound`, then stops.
    void drain(std::chrono::milliseconds bound);
    void stop();
    KeyBudget &budget() { return *budget_; }
    Server &server() { return *server_; }

private:
    Service(const Config &config, const Clock &clock, rules::Rules grounds, Log::Sink logSink);

    Config config_;
    const Clock &clock_;
    rules::Rules grounds_;
    Metrics metrics_;
    Log log_;
    boost::asio::io_context io_;
    std::unique_ptr<RedisClient> redis_;
    std::unique_ptr<SharedStore> shared_;
    std::unique_ptr<CharacterCache> cache_;
    std::unique_ptr<KeyBudget> budget_;
    std::unique_ptr<ClientLimiter> clients_;
    std::unique_ptr<ClientLimiter> misses_;
    std::optional<UpstreamClient> upstream_;
    std::unique_ptr<Hunt> hunt_;
    std::unique_ptr<Server> server_;
    std::vector<std::thread> threads_;
};

// "host:port" or "[v6]:port" as an endpoint.
std::optional<boost::asio::ip::tcp::endpoint> parseListen(const std::string &text);
