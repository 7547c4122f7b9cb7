/*
 * Answers when a number of API calls may start, checked against a rate with a burst, a daily count
 * and a pause. A reservation looks at the local pause first, then asks Redis through a script, and
 * uses an in-process limiter when there is no Redis or it gives no usable reply. The caller keeps
 * the returned grant, waits until its start time and hands it back with the number of calls it did
 * not make. The mutex guards the day and its count, while the pause is an atomic read without that
 * lock.
 */
#include "key_budget.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>

namespace asio = boost::asio;

namespace {

// GCRA over every instance: KEYS tat, day counter, pause; ARGV calls, interval (µs), burst,
// longest wait (µs), daily budget, the day counter's lifetime (s). Returns {0, wait µs},
// {-1, pause ms left}, {-2, 0} (the day's budget is spent) or {-3, wait µs} (too long a wait).
constexpr const char *reserveScript = R"(local pause = redis.call('PTTL', KEYS[3])
if pause > 0 then return {-1, pause} end
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
local calls = tonumber(ARGV[1])
local interval = tonumber(ARGV[2])
local burst = tonumber(ARGV[3])
local used = tonumber(redis.call('GET', KEYS[2]) or '0')
if used + calls > tonumber(ARGV[5]) then return {-2, 0} end
local tat = tonumber(redis.call('GET', KEYS[1]) or '0')
if tat < now then tat = now end
local finish = tat + calls * interval
local at = finish - burst * interval
if at < now then at = now end
if at - now > tonumber(ARGV[4]) then return {-3, at - now} end
redis.call('SET', KEYS[1], string.format('%.0f', finish), 'PX', math.floor((finish - now) / 1000) + 1000)
redis.call('INCRBY', KEYS[2], calls)
redis.call('EXPIRE', KEYS[2], ARGV[6])
return {0, at - now})";

// Gives back calls: KEYS tat, day counter; ARGV calls, interval (µs).
constexpr const char *giveBackScript = R"(local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
local calls = tonumber(ARGV[1])
local tat = tonumber(redis.call('GET', KEYS[1]) or '0')
if tat > now then
  local back = tat - calls * tonumber(ARGV[2])
  if back < now then back = now end
  redis.call('SET', KEYS[1], string.format('%.0f', back), 'PX', math.floor((back - now) / 1000) + 1000)
end
local used = tonumber(redis.call('GET', KEYS[2]) or '0')
if used >= calls then redis.call('DECRBY', KEYS[2], calls) end
return 0)";

// Turns the first 8 bytes of the key's SHA-256 into 16 hex digits. Instances with the same key get
// the same id, and so meet at the same Redis entries.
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

} // namespace

KeyBudget::KeyBudget(const Clock &clock, Settings settings, RedisClient *redis, const std::string &apiKey,
                     Metrics &metrics, Log &log)
    : clock_(clock)
    , settings_(settings)
    , redis_(redis)
    , id_(keyId(apiKey))
    , metrics_(metrics)
    , log_(log)
    , whole_(clock, settings.rate, settings.burst, settings.maxWait)
    , share_(clock, settings.rate / std::max(1, settings.instances),
             std::max(1, settings.burst / std::max(1, settings.instances)), settings.maxWait)
{
}

std::int64_t KeyBudget::day() const
{
    // Shifting by 9 hours makes the day number change at midnight in Korea: 15:00 UTC is 54000 s,
    // plus 32400 is 86400, the start of the next day.
    return (clock_.wallSeconds() + 9 * 3600) / 86400;
}

std::int64_t KeyBudget::untilTomorrow() const
{
    const std::int64_t local = clock_.wallSeconds() + 9 * 3600;
    // Exactly at midnight this gives 86400, not 0, so a retry hint built from it is at least one
    // second.
    return 86400 - local % 86400;
}

std::int64_t KeyBudget::spentToday()
{
    const std::lock_guard lock(mutex_);
    // A count left from an earlier day reads as 0; the reset itself is left to the next
    // reservation.
    return day_ == day() ? spent_ : 0;
}

// Checks and charges under one lock, so two threads cannot both take the last calls of the day.
// The caller picks the limiter and the daily cap as a pair, either the whole budget or this
// instance's share.
KeyBudget::Grant KeyBudget::local(int calls, RateLimiter &limiter, std::int64_t daily)
{
    Grant grant;
    {
        const std::lock_guard lock(mutex_);
        if (day_ != day()) {
            day_ = day();
            spent_ = 0;
        }
        // The daily check comes before the limiter, so a refusal here takes no slot from it;
        // likewise the count grows only once the limiter has agreed.
        if (spent_ + calls > daily) {
            grant.refusal = "the API key's calls for today are spent";
            grant.retryAfter = untilTomorrow();
            return grant;
        }
        const auto at = limiter.reserve(calls);
        if (!at) {
            grant.refusal = "the service is at its NEXON Open API limit; try again shortly";
            // An empty result carries no waiting time, so the hint is a fixed one.
            grant.retryAfter = 5;
            return grant;
        }
        spent_ += calls;
        grant.at = *at;
    }
    grant.granted = true;
    return grant;
}

asio::awaitable<KeyBudget::Grant> KeyBudget::reserve(int calls)
{
    // A known pause is refused here without a round trip to Redis, and this is also the check that
    // enforces it when there is no Redis.
    const std::int64_t now = clock_.wallSeconds();
    if (const std::int64_t until = pausedUntil_.load(); until > now) {
        metrics_.upstream(Metrics::Upstream::Refused);
        co_return Grant{false, {}, "the NEXON Open API refused the key's rate; pausing", until - now, false};
    }
    if (redis_ && !redis_->skipping()) {
        const auto interval = static_cast<long long>(std::llround(1e6 / settings_.rate));
        // Taken once, before the wait for Redis, so that the Redis counter and the local count are
        // charged to the same day even if midnight passes meanwhile.
        const std::int64_t today = day();
        // The order must match KEYS and ARGV in the script, and the times are in microseconds
        // except the last, in seconds. That lifetime is two days, so a day's counter outlasts its
        // day and then disappears.
        std::vector<std::string> args{"EVAL",
                                      reserveScript,
                                      "3",
                                      "maple-hunt:budget:" + id_ + ":tat",
                                      "maple-hunt:budget:" + id_ + ":day:" + std::to_string(today),
                                      "maple-hunt:budget:" + id_ + ":pause",
                                      std::to_string(calls),
                                      std::to_string(interval),
                                      std::to_string(settings_.burst),
                                      std::to_string(static_cast<long long>(settings_.maxWait.count()) * 1000),
                                      std::to_string(settings_.daily),
                                      "172800"};
        // Redis runs a script as one step, so instances cannot interleave between check and
        // charge. With rate 5 the interval is 200000 µs; with burst 5, five calls on an idle
        // budget start at once and move the stored time to now + 1 s. One more call right after
        // ends at now + 1.2 s, less the 1 s burst, and so waits 200 ms.
        const RedisReply reply = co_await redis_->command(std::move(args));
        if (reply.ok() && reply.elements.size() == 2) {
            const long long code = reply.elements[0].integer;
            const long long value = reply.elements[1].integer;
            Grant grant;
            grant.shared = true;
            if (code == 0) {
                {
                    // The local count follows shared grants too, so if Redis stops answering, the
                    // fallback starts from what this instance has already spent today.
                    const std::lock_guard lock(mutex_);
                    if (day_ != today) {
                        day_ = today;
                        spent_ = 0;
                    }
                    spent_ += calls;
                }
                grant.granted = true;
                // The script returns a wait, not a moment, so the clocks of Redis and this host
                // need not agree.
                grant.at = clock_.steady() + std::chrono::microseconds(value);
                co_return grant;
            }
            metrics_.upstream(Metrics::Upstream::Refused);
            if (code == -1) {
                // Milliseconds are rounded up, so 1500 left becomes 2 s. Keeping the pause locally
                // lets the next reservations be refused without asking Redis.
                pausedUntil_ = clock_.wallSeconds() + (value + 999) / 1000;
                grant.refusal = "the NEXON Open API refused the key's rate; pausing";
                grant.retryAfter = (value + 999) / 1000;
            } else if (code == -2) {
                grant.refusal = "the API key's calls for today are spent";
                grant.retryAfter = untilTomorrow();
            } else {
                grant.refusal = "the service is at its NEXON Open API limit; try again shortly";
                grant.retryAfter = std::max<long long>(1, (value + 999'999) / 1'000'000);
            }
            co_return grant;
        }
        log_.warn("budget",
                  "the shared budget in Redis did not answer (" + reply.text + "); spending this instance's share");
    }
    Grant grant = redis_ ? local(calls, share_, settings_.daily / std::max(1, settings_.instances))
                         : local(calls, whole_, settings_.daily);
    // The local path does not count its refusals itself; the Redis path has counted its own and
    // returned by now.
    if (!grant.granted)
        metrics_.upstream(Metrics::Upstream::Refused);
    co_return grant;
}

asio::awaitable<void> KeyBudget::giveBack(const Grant &grant, int calls)
{
    if (!grant.granted || calls <= 0)
        co_return;
    {
        const std::lock_guard lock(mutex_);
        // The count may have been reset for a new day since the reservation, so it is held at zero
        // or above.
        spent_ = std::max<std::int64_t>(0, spent_ - calls);
    }
    // A local grant goes back to the limiter it came from, chosen by the same test as in the
    // reservation.
    if (!grant.shared) {
        (redis_ ? share_ : whole_).giveBack(calls);
        co_return;
    }
    const auto interval = static_cast<long long>(std::llround(1e6 / settings_.rate));
    std::vector<std::string> args{"EVAL",
                                  giveBackScript,
                                  "2",
                                  "maple-hunt:budget:" + id_ + ":tat",
                                  "maple-hunt:budget:" + id_ + ":day:" + std::to_string(day()),
                                  std::to_string(calls),
                                  std::to_string(interval)};
    co_await redis_->command(std::move(args));
}

asio::awaitable<void> KeyBudget::backOff(std::int64_t seconds)
{
    // The lower bound also matters to Redis, which rejects an expiry of 0. The local pause is set
    // before the Redis command, so this instance stops even if that command fails.
    seconds = std::clamp<std::int64_t>(seconds, 1, 3600);
    pausedUntil_ = std::max(pausedUntil_.load(), clock_.wallSeconds() + seconds);
    metrics_.event(Metrics::Event::BackOff);
    log_.warn("upstream", "the NEXON Open API refused the key's rate; no calls for " + std::to_string(seconds) + " s");
    if (redis_) {
        // The expiry carries the pause: reservations read the time left on this entry and ignore
        // its value.
        std::vector<std::string> args{"SET", "maple-hunt:budget:" + id_ + ":pause", "1", "EX", std::to_string(seconds)};
        co_await redis_->command(std::move(args));
    }
}
