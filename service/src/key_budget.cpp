/*
 * Puts a pause, a local queue, the day's calls and the key's windows between a fetch and the API.
 * reserve() tries the first three in that order and undoes what it already holds when a later one
 * refuses; giveBack() returns the unused part of a Grant to the same queue and day budget. claim()
 * consults only the windows. backOff() sets pausedUntil_, which reserve() reads first, while
 * another instance's pause arrives with the day budget's answer.
 */
#include "key_budget.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>

namespace asio = boost::asio;

namespace {

// The first 8 bytes of the SHA-256 become 16 hex digits, so instances with the same key arrive at
// the same Redis names.
std::string keyId(const std::string &apiKey)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(apiKey.data()), apiKey.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// How much later than the service sends them the API may see two calls apart: the key's
// windows are this much longer, so that no second of the API's holds more than the key's
// calls.
constexpr std::chrono::milliseconds arrivalGuard{50};

// The most an instance holds in reserve for Redis's absence: half a minute of its share
// of the key's rate, in whole names.
std::int64_t reserveCap(const KeyBudget::Settings &s)
{
    // With rate 5 and 2 instances the share is 2.5 a second; 2.5 * 30 / 4 = 18.75 rounds up to 19
    // names of 4 calls, so 76. The result is at least 4, even for a rate of 0.
    const double share = std::max(s.rate, 1e-4) / std::max(1, s.instances);
    return 4 * std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(share * 30 / 4)));
}

} // namespace

// queue_ gets this instance's share, but at least 4 calls at once so that a whole name fits: burst
// 10 over 4 instances gives 2, raised to 4. spacing_ gets the undivided rate and burst. prefix_
// must stay declared before day_ and spacing_, which are built from it.
KeyBudget::KeyBudget(const Clock &clock, Settings settings, RedisClient *redis, const std::string &apiKey,
                     Metrics &metrics, Log &log)
    : clock_(clock)
    , settings_(settings)
    , redis_(redis)
    , prefix_("maple-hunt:budget:" + keyId(apiKey))
    , metrics_(metrics)
    , log_(log)
    , queue_(clock, std::max(settings.rate, 1e-4) / std::max(1, settings.instances),
             std::max(4, settings.burst / std::max(1, settings.instances)), settings.maxWait)
    , day_(clock,
           DayBudget::Settings{settings.daily, settings.instances, reserveCap(settings), std::chrono::seconds(60)},
           redis, prefix_, log)
    , spacing_(keyWindows(std::max(settings.rate, 1e-4), settings.burst, arrivalGuard), settings.instances, redis,
               prefix_)
{
}

KeyBudget::Grant KeyBudget::refuse(std::string why, std::int64_t retryAfter)
{
    metrics_.upstream(Metrics::Upstream::Refused);
    Grant grant;
    grant.refusal = std::move(why);
    grant.retryAfter = retryAfter;
    return grant;
}

asio::awaitable<KeyBudget::Grant> KeyBudget::reserve(int calls)
{
    const std::int64_t now = clock_.wallSeconds();
    if (const std::int64_t until = pausedUntil_.load(); until > now)
        co_return refuse("the NEXON Open API refused the key's rate; pausing", until - now);
    // Queued before the day's calls are drawn, so a refusal here has nothing to give back.
    const auto at = queue_.reserve(calls);
    if (!at)
        co_return refuse("the service is at its NEXON Open API limit; try again shortly", 5);
    const DayBudget::Taken taken = co_await day_.take(calls);
    if (taken.pauseMs > 0) {
        // Another instance was refused the key's rate: this one pauses as well.
        const std::int64_t seconds = (taken.pauseMs + 999) / 1000;
        pausedUntil_ = std::max(pausedUntil_.load(), clock_.wallSeconds() + seconds);
        day_.putBack(taken, calls);
        queue_.giveBack(calls);
        co_return refuse("the NEXON Open API refused the key's rate; pausing", seconds);
    }
    // The day budget gave nothing, so only the queue's calls are returned.
    if (!taken.taken) {
        queue_.giveBack(calls);
        co_return refuse(taken.refusal, taken.retryAfter);
    }
    Grant grant;
    grant.granted = true;
    grant.at = *at;
    grant.taken = taken;
    co_return grant;
}

void KeyBudget::giveBack(const Grant &grant, int calls)
{
    if (!grant.granted || calls <= 0)
        return;
    day_.putBack(grant.taken, calls);
    queue_.giveBack(calls);
}

asio::awaitable<bool> KeyBudget::claim(bool patient)
{
    const auto patience
        = patient ? std::chrono::nanoseconds(settings_.maxWait) + 2 * spacing_.longest() : std::chrono::nanoseconds(0);
    const bool placed = co_await spacing_.claim(patience);
    if (!placed)
        metrics_.upstream(Metrics::Upstream::Refused);
    co_return placed;
}

asio::awaitable<void> KeyBudget::backOff(std::int64_t seconds)
{
    // Redis rejects an expiry of 0, so the pause lasts at least 1 second.
    seconds = std::clamp<std::int64_t>(seconds, 1, 3600);
    pausedUntil_ = std::max(pausedUntil_.load(), clock_.wallSeconds() + seconds);
    metrics_.event(Metrics::Event::BackOff);
    log_.warn("upstream", "the NEXON Open API refused the key's rate; no calls for " + std::to_string(seconds) + " s");
    // The local pause already holds, whatever Redis replies. The entry expires by itself, so
    // nothing has to lift the pause.
    if (redis_) {
        std::vector<std::string> args{"SET", prefix_ + ":pause", "1", "EX", std::to_string(seconds)};
        co_await redis_->command(std::move(args), RedisExpect{RedisExpect::Form::Status, ""});
    }
}
