#pragma once

#include "call_spacing.h"
#include "clock.h"
#include "day_budget.h"
#include "log.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "redis_client.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// The API key's budget as the key sees it: calls a day, calls in any sliding second and at
// once, and a pause after the API refused the key's rate. With Redis it is one budget for
// every instance that uses the key (kept in Redis under a hash of the key, never the key).
//
// A fetch first reserves its calls: the pause, its turn in this instance's queue (refused
// when it would wait longer than maxWait) and the day's calls (day_budget.h). Then each call,
// just before it is sent, claims its own place in the key's windows (call_spacing.h), so
// the calls of one name go at their own times and no call is ever sent early.
class KeyBudget {
public:
    // From the service's settings (config.cpp holds their defaults).
    struct Settings {
        double rate = 0; // calls a second
        int burst = 0; // calls at once
        std::int64_t daily = 0; // calls a day (a KST day)
        std::chrono::milliseconds maxWait{0}; // how far ahead a reservation may queue
        int instances = 1; // instances sharing the key
    };

    // A reservation: granted, with the moment its turn comes, or why not.
    struct Grant {
        bool granted = false;
        std::chrono::steady_clock::time_point at;
        std::string refusal; // when not granted
        std::int64_t retryAfter = 0; // seconds, when not granted
        DayBudget::Taken taken; // the day's calls it holds
    };

    KeyBudget(const Clock &clock, Settings settings, RedisClient *redis, const std::string &apiKey, Metrics &metrics,
              Log &log);

    boost::asio::awaitable<Grant> reserve(int calls);
    // Returns calls reserved and not made.
    void giveBack(const Grant &grant, int calls);
    // Just before a call is sent: waits for its place in the key's windows; false when there
    // is none in time (`patient`: a fetch's call, which may wait its queue's length; else
    // now or not at all).
    boost::asio::awaitable<bool> claim(bool patient);
    // After the API refused the key's rate: no calls from any instance for `seconds`.
    boost::asio::awaitable<void> backOff(std::int64_t seconds);
    // What a background loop does every few seconds (day_budget.h).
    boost::asio::awaitable<void> tend() { return day_.tend(); }
    // At a stop: what was drawn and not spent goes back.
    boost::asio::awaitable<void> settle() { return day_.settle(); }

    // Calls spent today as this instance counted them (tests, metrics).
    std::int64_t spentToday() { return day_.spentToday(); }

private:
    Grant refuse(std::string why, std::int64_t retryAfter);

    const Clock &clock_;
    Settings settings_;
    RedisClient *redis_;
    std::string prefix_; // the key's Redis names: a hash of the key
    Metrics &metrics_;
    Log &log_;
    RateLimiter queue_;
    DayBudget day_;
    CallSpacing spacing_;
    std::atomic<std::int64_t> pausedUntil_{0}; // wall seconds
};
