#pragma once

#include "clock.h"
#include "log.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "redis_client.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// The API key's budget as the key sees it: calls a second (with a burst) and calls a day,
// and a pause after the API refused the key's rate. With Redis it is one budget for every
// instance that uses the key (kept in Redis under a hash of the key, never the key); when
// Redis does not answer, each instance spends at most its share (1/instances) on its own.
class KeyBudget {
public:
    struct Settings {
        double rate = 5; // calls a second
        int burst = 5; // calls at once
        std::int64_t daily = 1000; // calls a day (a KST day)
        std::chrono::milliseconds maxWait{2000}; // how far ahead a reservation may queue
        int instances = 1; // instances sharing the key, for the share used without Redis
    };

    // The moment from which the calls may be made, or why not.
    struct Grant {
        bool granted = false;
        std::chrono::steady_clock::time_point at;
        std::string refusal; // when not granted
        std::int64_t retryAfter = 0; // seconds, when not granted
        bool shared = false; // reserved in Redis
    };

    KeyBudget(const Clock &clock, Settings settings, RedisClient *redis, const std::string &apiKey, Metrics &metrics,
              Log &log);

    boost::asio::awaitable<Grant> reserve(int calls);
    // Returns calls reserved and not made.
    boost::asio::awaitable<void> giveBack(const Grant &grant, int calls);
    // After the API refused the key's rate: no calls from any instance for `seconds`.
    boost::asio::awaitable<void> backOff(std::int64_t seconds);

    // Calls spent today as this instance counted them (tests, metrics).
    std::int64_t spentToday();

private:
    Grant local(int calls, RateLimiter &limiter, std::int64_t daily);
    std::int64_t day() const;
    std::int64_t untilTomorrow() const;

    const Clock &clock_;
    Settings settings_;
    RedisClient *redis_;
    std::string id_; // a hash of the key
    Metrics &metrics_;
    Log &log_;
    RateLimiter whole_; // without Redis
    RateLimiter share_; // with Redis, while it does not answer
    std::mutex mutex_;
    std::int64_t day_ = 0;
    std::int64_t spent_ = 0;
    std::atomic<std::int64_t> pausedUntil_{0}; // wall seconds
};
