#pragma once

#include "clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A queue for calls at `rate` a second with bursts of `burst`, as a virtual schedule
// (GCRA): a caller reserves its calls and learns when their turn comes; reservations
// queue up to `maxWait` ahead, and one that would wait longer is refused (the caller
// answers 503). The service's queue for the key's calls; each call is then spaced on its
// own (call_spacing.h). Thread-safe.
class RateLimiter {
public:
    RateLimiter(const Clock &clock, double rate, int burst, std::chrono::milliseconds maxWait);

    // The moment from which `calls` calls may be made, or nothing when that is more than
    // maxWait away (nothing is reserved then).
    std::optional<std::chrono::steady_clock::time_point> reserve(int calls);
    // Returns reserved calls that were not made (the schedule never moves behind now).
    void giveBack(int calls);

private:
    const Clock &clock_;
    std::chrono::nanoseconds interval_;
    std::chrono::nanoseconds burstWindow_;
    std::chrono::nanoseconds maxWait_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> theoretical_; // when the schedule is free
};

// The per-client request limit: a token bucket per client (`rate` a second, `burst` at
// once), at most `maxClients` buckets. A bucket idle long enough to be full again carries
// nothing and is dropped; when the table is full the least recently seen bucket goes, so a
// flood of new addresses never locks new clients out (a client forgotten this way starts
// again with a full bucket). Thread-safe; sharded so that concurrent clients rarely share
// a lock.
class ClientLimiter {
public:
    ClientLimiter(const Clock &clock, double rate, double burst, std::size_t maxClients = 100000);
    ~ClientLimiter();
    // Whether this client may make one more request now; rate 0 allows everything.
    bool allow(const std::string &client);
    // Buckets kept now.
    std::size_t tracked() const;

private:
    struct Shard;
    const Clock &clock_;
    double rate_;
    double burst_;
    std::size_t perShard_;
    std::unique_ptr<Shard[]> shards_;
};
