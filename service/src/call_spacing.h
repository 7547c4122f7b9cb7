#pragma once
#include <utility>

#include "redis_client.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One limit on the key's calls: at most `calls` in any window of `length`.
struct WindowLimit {
    int calls = 0;
    std::chrono::nanoseconds length{0};
};

// The windows that make the key's limit of `rate` calls a second with bursts of `burst`:
// at most `burst` calls in any burst/rate seconds (so, with the burst at the rate, never
// more than the rate in any sliding second), and, when the burst is below the rate, at
// most the rate's whole calls in any second besides. Each window is `guard` longer, for
// the calls' unequal way to the API.
std::vector<WindowLimit> keyWindows(double rate, int burst, std::chrono::nanoseconds guard);

// The windows split between `instances` instances: each owns the calls of every window
// divided by the instances (rounded down), and what the rounding leaves is theirs in
// common, taken through Redis. Owned parts and the common part never add up to more than
// the key's windows, whatever Redis does.
struct WindowShares {
    std::vector<WindowLimit> own;
    std::vector<WindowLimit> common; // empty when nothing is left in common
};
WindowShares shareWindows(const std::vector<WindowLimit> &windows, int instances);

// The calls one holder made, against its windows: a call may go when, in every window,
// the call that many calls ago is at least the window's length back. Thread-safe.
class CallLog {
public:
    explicit CallLog(std::vector<WindowLimit> limits);
    // Takes a place for a call at `now`: nothing when taken, else how long until one may be
    // free (nanoseconds::max() when a window allows no call at all).
    std::optional<std::chrono::nanoseconds> take(std::chrono::steady_clock::time_point now);

private:
    struct Ring {
        WindowLimit limit;
        std::vector<std::chrono::steady_clock::time_point> times; // the last calls, oldest at `next`
        std::size_t next = 0;
    };
    std::mutex mutex_;
    std::vector<Ring> rings_;
    bool never_ = false;
};

// Spaces the key's calls: each call, just before it is sent, takes its place in the key's
// windows, from this instance's own part or, through Redis, from the common part, and
// waits for one when none is free. Calls are timed on the real monotonic clock: it is the
// time the API sees them in.
class CallSpacing {
public:
    CallSpacing(const std::vector<WindowLimit> &windows, int instances, RedisClient *redis, std::string keyPrefix);

    // Waits until one call may be sent now; false when none can be within `patience`.
    boost::asio::awaitable<bool> claim(std::chrono::nanoseconds patience);

    // The longest of the key's windows.
    std::chrono::nanoseconds longest() const { return longest_; }

private:
    // A place in the common part: nothing when Redis did not answer, else 0 when taken or
    // how long until one may be free.
    boost::asio::awaitable<std::optional<std::chrono::nanoseconds>> claimCommon();

    CallLog own_;
    std::vector<WindowLimit> common_;
    RedisClient *redis_;
    std::string keyPrefix_;
    std::chrono::nanoseconds longest_{0};
};
