#include "call_spacing.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

namespace asio = boost::asio;

namespace {

// Takes a place in the common part of every window, or tells how long until one is free
// (microseconds, Redis's clock): KEYS one list per window (the newest call first); ARGV
// each window's calls and length (µs).
constexpr const char *claimScript = R"(local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
local wait = 0
for i = 1, #KEYS do
  local calls = tonumber(ARGV[2 * i - 1])
  local length = tonumber(ARGV[2 * i])
  if redis.call('LLEN', KEYS[i]) >= calls then
    local oldest = tonumber(redis.call('LINDEX', KEYS[i], calls - 1))
    if oldest + length > now then wait = math.max(wait, oldest + length - now) end
  end
end
if wait > 0 then return {'maple-hunt:claim', math.ceil(wait)} end
for i = 1, #KEYS do
  local length = tonumber(ARGV[2 * i])
  redis.call('LPUSH', KEYS[i], string.format('%.0f', now))
  redis.call('LTRIM', KEYS[i], 0, tonumber(ARGV[2 * i - 1]) - 1)
  redis.call('PEXPIRE', KEYS[i], math.floor(length / 1000) + 1000)
end
return {'maple-hunt:claim', 0})";

} // namespace

std::vector<WindowLimit> keyWindows(double rate, int burst, std::chrono::nanoseconds guard)
{
    const auto seconds
        = [](double s) { return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9))); };
    std::vector<WindowLimit> out{{std::max(burst, 1), seconds(std::max(burst, 1) / rate) + guard}};
    const double whole = std::floor(rate);
    if (burst < whole)
        out.push_back({static_cast<int>(whole), seconds(1) + guard});
    return out;
}

WindowShares shareWindows(const std::vector<WindowLimit> &windows, int instances)
{
    const int n = std::max(instances, 1);
    WindowShares out;
    bool common = true;
    for (const WindowLimit &w : windows) {
        const int own = w.calls / n;
        out.own.push_back({own, w.length});
        out.common.push_back({w.calls - own * n, w.length});
        common = common && w.calls - own * n > 0;
    }
    // A call takes a place in every window: a common part with no room in one is no part.
    if (!common)
        out.common.clear();
    return out;
}

CallLog::CallLog(std::vector<WindowLimit> limits)
{
    for (const WindowLimit &l : limits) {
        never_ = never_ || l.calls <= 0;
        rings_.push_back(Ring{l, {}, 0});
    }
}

std::optional<std::chrono::nanoseconds> CallLog::take(std::chrono::steady_clock::time_point now)
{
    if (never_)
        return std::chrono::nanoseconds::max();
    const std::lock_guard lock(mutex_);
    std::chrono::nanoseconds wait{0};
    for (const Ring &r : rings_)
        if (r.times.size() >= static_cast<std::size_t>(r.limit.calls))
            wait = std::max(wait, std::chrono::nanoseconds(r.times[r.next] + r.limit.length - now));
    if (wait > std::chrono::nanoseconds(0))
        return wait;
    for (Ring &r : rings_) {
        if (r.times.size() < static_cast<std::size_t>(r.limit.calls)) {
            r.times.push_back(now);
            continue;
        }
        r.times[r.next] = now;
        r.next = (r.next + 1) % r.times.size();
    }
    return std::nullopt;
}

CallSpacing::CallSpacing(const std::vector<WindowLimit> &windows, int instances, RedisClient *redis,
                         std::string keyPrefix)
    : own_(shareWindows(windows, instances).own)
    , common_(redis ? shareWindows(windows, instances).common : std::vector<WindowLimit>{})
    , redis_(redis)
    , keyPrefix_(std::move(keyPrefix))
{
    for (const WindowLimit &w : windows)
        longest_ = std::max(longest_, w.length);
}

asio::awaitable<std::optional<std::chrono::nanoseconds>> CallSpacing::claimCommon()
{
    std::vector<std::string> args{"EVAL", claimScript, std::to_string(common_.size())};
    for (std::size_t i = 0; i < common_.size(); ++i)
        args.push_back(keyPrefix_ + ":calls:" + std::to_string(i));
    for (const WindowLimit &w : common_) {
        args.push_back(std::to_string(w.calls));
        args.push_back(std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(w.length).count()));
    }
    const RedisReply reply
        = co_await redis_->command(std::move(args), RedisExpect{RedisExpect::Form::TaggedArray, "maple-hunt:claim"});
    // A claim Redis may have taken without telling is lost to this instance: the safe side.
    if (!reply.ok() || reply.elements.size() != 2 || reply.elements[1].form != RedisReply::Form::Integer)
        co_return std::nullopt;
    co_return std::chrono::microseconds(std::max(0LL, reply.elements[1].integer));
}

asio::awaitable<bool> CallSpacing::claim(std::chrono::nanoseconds patience)
{
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + patience;
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        const std::optional<std::chrono::nanoseconds> ownWait = own_.take(Steady::now());
        if (!ownWait)
            co_return true;
        std::chrono::nanoseconds wait = *ownWait;
        if (!common_.empty() && !redis_->skipping()) {
            const std::optional<std::chrono::nanoseconds> commonWait = co_await claimCommon();
            if (commonWait && commonWait->count() == 0)
                co_return true;
            if (commonWait)
                wait = std::min(wait, *commonWait);
        }
        if (wait == std::chrono::nanoseconds::max() || Steady::now() + wait > deadline)
            co_return false;
        pause.expires_after(wait);
        boost::system::error_code ec;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}
