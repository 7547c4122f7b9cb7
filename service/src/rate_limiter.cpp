/*
 * Holds two independent limiters: one hands out start times for calls from a single running
 * schedule, the other decides client by client whether a request may pass. The schedule is one
 * time point, pushed forward by reservations and back by returned calls. Clients are hashed to
 * shards, each with its own lock, recency list and lookup map, which must change together.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <functional>
#include <list>
#include <unordered_map>

// At rate 4 and burst 2 the interval is 250 ms and the burst window 500 ms.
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
    // With those numbers, three single calls reserved at time 0 end at 250, 500 and 750 ms and may
    // start at 0, 0 and 250 ms.
    const auto end = start + interval_ * calls;
    // These calls may be made once no more than `burst` calls are outstanding.
    const auto at = std::max(now, end - burstWindow_);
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

namespace {
constexpr std::size_t shardCount = 16;
} // namespace

struct ClientLimiter::Shard {
    struct Bucket {
        std::string client;
        double tokens = 0;
        std::chrono::steady_clock::time_point seen;
    };
    mutable std::mutex mutex;
    std::list<Bucket> recent; // the most recently seen first
    std::unordered_map<std::string, std::list<Bucket>::iterator> buckets;

    void drop(std::list<Bucket>::iterator bucket)
    {
        // The map entry goes first: its key is read from the list node that the next line frees.
        buckets.erase(bucket->client);
        recent.erase(bucket);
    }
};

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
    // Read under the lock, so the list stays sorted by seen and the sweep below can stop at the
    // first bucket too recent to drop.
    const auto now = clock_.steady();
    // The least recently seen go first: those idle long enough to be full again, and, when
    // the table is full, the oldest for a new client.
    const auto refill = std::chrono::duration<double>(burst_ / rate_);
    while (!shard.recent.empty() && now - shard.recent.back().seen >= refill)
        shard.drop(std::prev(shard.recent.end()));
    auto found = shard.buckets.find(client);
    if (found == shard.buckets.end()) {
        if (shard.recent.size() >= perShard_)
            shard.drop(std::prev(shard.recent.end()));
        shard.recent.push_front(Shard::Bucket{client, burst_, now});
        found = shard.buckets.emplace(client, shard.recent.begin()).first;
    } else {
        shard.recent.splice(shard.recent.begin(), shard.recent, found->second);
    }
    Shard::Bucket &bucket = *found->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.seen).count();
    bucket.tokens = std::min(burst_, bucket.tokens + elapsed * rate_);
    bucket.seen = now;
    // A refused request still keeps what it has earned: at rate 2, 0.3 tokens become 0.8 after
    // 0.25 s (refused) and 1.3 after another 0.25 s (allowed, leaving 0.3).
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

std::size_t ClientLimiter::tracked() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < shardCount; ++i) {
        // One shard is locked at a time, so under traffic the sum belongs to no single moment.
        const std::lock_guard lock(shards_[i].mutex);
        n += shards_[i].recent.size();
    }
    return n;
}
