/*
 * Limits call rates from elapsed time alone, with no timer or thread. RateLimiter keeps one point
 * in time, the end of the work already reserved, and tells a caller when it may start;
 * ClientLimiter keeps a token count per client and says yes or no. Each changes its state under a
 * mutex, and a client's hash picks its shard, so the same client meets the same bucket each time.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

// A rate of 5 gives an interval of 200 ms, and a burst of 10 then a window of 2 s. The lower bound
// on rate keeps the division away from zero.
RateLimiter::RateLimiter(const Clock &clock, double rate, int burst, std::chrono::milliseconds maxWait)
    : clock_(clock)
    , interval_(std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / std::max(rate, 1e-9))))
    , burstWindow_(interval_ * std::max(burst, 1))
    , maxWait_(maxWait)
{
}

std::optional<std::chrono::steady_clock::time_point> RateLimiter::reserve(int calls)
{
    const std::lock_guard lock(mutex_);
    const auto now = clock_.steady();
    // The schedule never lags behind now: idle time earns at most `burst` calls.
    const auto start = std::max(theoretical_.value_or(now), now);
    // With a 200 ms interval and a 2 s window, 12 calls on an idle schedule end at now + 2400 ms
    // and may start at now + 400 ms.
    const auto end = start + interval_ * calls;
    // These calls may be made once no more than `burst` calls are outstanding.
    const auto at = std::max(now, end - burstWindow_);
    // Refusing before theoretical_ is written means a refused caller delays nobody else.
    if (at - now > maxWait_)
        return std::nullopt;
    theoretical_ = end;
    return at;
}

void RateLimiter::giveBack(int calls)
{
    const std::lock_guard lock(mutex_);
    if (!theoretical_)
        return;
    theoretical_ = std::max(*theoretical_ - interval_ * calls, clock_.steady());
}

struct ClientLimiter::Shard {
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point seen;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    std::chrono::steady_clock::time_point swept;
};

namespace {
constexpr std::size_t shardCount = 16;
constexpr std::size_t bucketsBeforeSweep = 4096;
} // namespace

ClientLimiter::ClientLimiter(const Clock &clock, double rate, double burst, std::size_t maxClients)
    : clock_(clock)
    , rate_(rate)
    , burst_(std::max(burst, 1.0))
    , perShard_(std::max<std::size_t>(maxClients / shardCount, 1))
    , shards_(std::make_unique<Shard[]>(shardCount))
{
}

ClientLimiter::~ClientLimiter() = default;

bool ClientLimiter::allow(const std::string &client)
{
    if (rate_ <= 0)
        return true;
    Shard &shard = shards_[std::hash<std::string>()(client) % shardCount];
    const std::lock_guard lock(shard.mutex);
    const auto now = clock_.steady();
    // A bucket idle long enough to be full again carries no state: drop it.
    const auto refill = std::chrono::duration<double>(burst_ / rate_);
    const std::size_t sweepAt = std::min(bucketsBeforeSweep, perShard_);
    // A sweep walks the whole shard under its lock, hence the size threshold and the pause of over
    // a second between sweeps. With burst 10 and rate 2, a bucket unseen for 5 s is full again and
    // can go.
    if (shard.buckets.size() >= sweepAt && now - shard.swept > std::chrono::seconds(1)) {
        std::erase_if(shard.buckets, [&](const auto &item) { return now - item.second.seen >= refill; });
        shard.swept = now;
    }
    // A full shard turns away only clients it does not know, even if other shards have room.
    if (shard.buckets.size() >= perShard_ && !shard.buckets.contains(client))
        return false;
    // A new client starts with a full bucket; for a known one try_emplace changes nothing and the
    // refill below applies.
    auto [it, inserted] = shard.buckets.try_emplace(client, Shard::Bucket{burst_, now});
    Shard::Bucket &bucket = it->second;
    if (!inserted) {
        const double elapsed = std::chrono::duration<double>(now - bucket.seen).count();
        bucket.tokens = std::min(burst_, bucket.tokens + elapsed * rate_);
        bucket.seen = now;
    }
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}
