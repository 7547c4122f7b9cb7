#pragma once
#include <utility>

#include "cache.h"
#include "clock.h"
#include "key_budget.h"
#include "log.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "request_body.h"
#include "rules/rules.h"
#include "shared_store.h"
#include "upstream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// An answer to POST /v1/hunt: the status, the JSON body and, for 200, the time to live.
struct HuntAnswer {
    int status = 0;
    std::string body;
    std::int64_t ttl = 0; // X-Maple-TTL, 1 to 900, when status is 200
    std::int64_t retryAfter = 0; // Retry-After for 429 and 503, seconds
};

struct HuntSettings {
    std::int64_t cacheSeconds = 900; // how long a fetched character is served
    std::int64_t missingSeconds = 300; // how long "no such character" is remembered
    std::int64_t refreshBypassSeconds = 60; // refresh: true refetches an entry at least this old
    std::chrono::milliseconds retryJitterMin{100}; // the pause before the one retry on a 5xx
    std::chrono::milliseconds retryJitterMax{400};
    std::chrono::milliseconds leaseTime{15000}; // how long one instance may hold a name's fetch
    std::chrono::milliseconds pollInterval{100}; // how often a waiting instance looks for the result
};

// The parts a Hunt works with.
struct HuntParts {
    CharacterCache &cache; // this instance's
    SharedStore *shared; // the instances' (Redis), or none
    KeyBudget &budget;
    ClientLimiter &misses; // each client's budget of requests that need a fetch
    const UpstreamClient &upstream;
    Metrics &metrics;
    Log &log;
};

// Answers hunt requests from the cache or one shared upstream fetch per name: within the
// instance one fetch serves every request for the name, and with Redis one instance
// fetches while the others wait for its result.
class Hunt {
public:
    Hunt(boost::asio::io_context &io, const Clock &clock, const rules::Rules &grounds, HuntParts parts,
         HuntSettings settings);
    ~Hunt();

    boost::asio::awaitable<HuntAnswer> answer(const HuntRequest &request, const std::string &client);

private:
    struct Flight;
    struct Fetched;
    // Ends a flight: caches its result, lets the next request for the name start a fresh
    // fetch and wakes every waiter, whatever the fetch threw.
    void land(const std::shared_ptr<Flight> &flight, const std::string &key, std::exception_ptr thrown,
              Fetched fetched) noexcept;
    boost::asio::awaitable<Fetched> lead(std::string name, std::string key, bool refresh);
    boost::asio::awaitable<Fetched> fetch(std::string name);
    boost::asio::awaitable<Fetched> fetchWith(const std::string &name, int &made);
    Fetched upstreamFault(const char *what, const UpstreamAnswer &answer);
    boost::asio::awaitable<UpstreamAnswer> call(const std::string &target, int &made);
    HuntAnswer fromCharacter(const CachedCharacter &entry) const;
    HuntAnswer fromEntry(const CachedCharacter &entry) const;
    bool fresh(const CachedCharacter &entry) const;
    std::int64_t expiry(const CachedCharacter &entry) const;

    boost::asio::io_context &io_;
    const Clock &clock_;
    const rules::Rules &grounds_;
    HuntParts parts_;
    HuntSettings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};
