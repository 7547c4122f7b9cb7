#pragma once
#include <utility>

#include "cache.h"
#include "clock.h"
#include "grounds.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "request_body.h"
#include "upstream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// An answer to POST /v1/hunt: the status, the JSON body and, for 200, the time to live.
struct HuntAnswer {
    int status = 0;
    std::string body;
    std::int64_t ttl = 0; // X-Maple-TTL, 1 to 900, when status is 200
    std::int64_t retryAfter = 0; // Retry-After for 503, seconds
};

struct HuntSettings {
    int refreshHourKst = 0; // the hour (KST) the API's daily data changes
    std::int64_t refreshBypassSeconds = 60; // refresh: true refetches an entry at least this old
    std::chrono::milliseconds retryJitterMin{100}; // the pause before the one retry on a 5xx
    std::chrono::milliseconds retryJitterMax{400};
};

// Answers hunt requests from the cache or one shared upstream fetch per name.
class Hunt {
public:
    Hunt(boost::asio::io_context &io, const Clock &clock, const grounds::Grounds &grounds, CharacterCache &cache,
         RateLimiter &limiter, const UpstreamClient &upstream, Metrics &metrics, HuntSettings settings);
    ~Hunt();

    boost::asio::awaitable<HuntAnswer> answer(const HuntRequest &request);

private:
    struct Flight;
    struct Fetched;
    boost::asio::awaitable<Fetched> fetch(std::string name);
    boost::asio::awaitable<UpstreamAnswer> call(const std::string &target);
    HuntAnswer fromCharacter(const CachedCharacter &entry) const;

    boost::asio::io_context &io_;
    const Clock &clock_;
    const grounds::Grounds &grounds_;
    CharacterCache &cache_;
    RateLimiter &limiter_;
    const UpstreamClient &upstream_;
    Metrics &metrics_;
    HuntSettings settings_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
};
