#include "day_budget.h"

#include <algorithm>
#include <random>

namespace asio = boost::asio;

namespace {

// One exchange with the day's count, for one instance.
// KEYS: the count, the lost mark, the pause, the instance's reserve (a hash: calls, sequence),
// the instances heard today (a set), when the first of them was heard (s).
// ARGV: 1 whether the instance has had the count's answer today, 2 calls it spent before it
// knew the count, 3 calls it needs now, 4 calls it spent from its reserve while Redis did not
// answer, 5 calls taken from the count and not made, 6 instances, 7 the day's budget, 8 the
// most the instance may hold in reserve, 9 the lifetime of the day's keys (s), 10 how long
// after the first instance is heard the others' shares are held back (s), 11 the instance.
// Answers {tag, granted (-1: the count is lost), the instance's reserve, its sequence, pause
// ms}. Until every instance has been heard (or the wait is over), what the ones not yet heard
// may have spent on their own is held back. What is needed comes from the count, or from the
// instance's own reserve when the count is short of it, whole or not at all. The reserve is
// then set to its share: a quarter of 1/instances of what remains, in whole names, at most
// the cap.
constexpr const char *dayScript = R"(local pause = math.max(redis.call('PTTL', KEYS[3]), 0)
local used = redis.call('GET', KEYS[1])
if redis.call('EXISTS', KEYS[2]) == 1 or (ARGV[1] == '1' and not used) then
  redis.call('SET', KEYS[2], '1', 'EX', ARGV[9])
  return {'maple-hunt:day', -1, 0, 0, pause}
end
local now = tonumber(redis.call('TIME')[1])
redis.call('SET', KEYS[6], now, 'NX', 'EX', ARGV[9])
local first = tonumber(redis.call('GET', KEYS[6]))
redis.call('SADD', KEYS[5], ARGV[11])
redis.call('EXPIRE', KEYS[5], ARGV[9])
local instances = tonumber(ARGV[6])
local daily = tonumber(ARGV[7])
local held = 0
if now - first < tonumber(ARGV[10]) then
  held = math.max(instances - redis.call('SCARD', KEYS[5]), 0) * math.floor(daily / instances)
end
used = math.max(tonumber(used or '0') + tonumber(ARGV[2]) - tonumber(ARGV[5]), 0)
local reserve = math.max(tonumber(redis.call('HGET', KEYS[4], 'calls') or '0') - tonumber(ARGV[4]), 0)
local need = tonumber(ARGV[3])
local granted = 0
local free = math.max(daily - used - held, 0)
if free + reserve >= need then
  granted = 1
  local fromReserve = math.max(need - free, 0)
  reserve = reserve - fromReserve
  used = used + need - fromReserve
end
free = math.max(daily - used - held, 0)
local target = math.min(tonumber(ARGV[8]), 4 * math.floor(free / (16 * instances)))
if reserve < target then
  local drawn = math.min(target - reserve, free)
  used = used + drawn
  reserve = reserve + drawn
elseif reserve > target then
  used = used - (reserve - target)
  reserve = target
end
redis.call('SET', KEYS[1], string.format('%.0f', used), 'EX', ARGV[9])
local sequence = redis.call('HINCRBY', KEYS[4], 'sequence', 1)
redis.call('HSET', KEYS[4], 'calls', reserve)
redis.call('EXPIRE', KEYS[4], ARGV[9])
return {'maple-hunt:day', granted, reserve, sequence, pause})";

// How long after the first instance is heard on a day the shares of those not yet heard are
// held back: long enough for every running instance to be heard (each tends its budget
// every few seconds once Redis answers).
constexpr std::int64_t hearingSeconds = 30;

constexpr const char *spentMessage = "the API key's calls for today are spent";
constexpr const char *awayMessage
    = "the key's shared budget in Redis does not answer and this instance has spent its part; try again shortly";

std::string randomName()
{
    std::random_device random;
    const auto high = static_cast<unsigned long long>(random()) << 32;
    return std::to_string(high | random());
}

} // namespace

DayBudget::DayBudget(const Clock &clock, Settings settings, RedisClient *redis, std::string keyPrefix, Log &log)
    : clock_(clock)
    , settings_(settings)
    , redis_(redis)
    , keyPrefix_(std::move(keyPrefix))
    , instance_(randomName())
    , log_(log)
{
}

std::int64_t DayBudget::day() const
{
    return (clock_.wallSeconds() + 9 * 3600) / 86400;
}

std::int64_t DayBudget::untilTomorrow() const
{
    const std::int64_t local = clock_.wallSeconds() + 9 * 3600;
    return 86400 - local % 86400;
}

std::string DayBudget::key(const char *what, std::int64_t day) const
{
    return keyPrefix_ + ":" + what + ":" + std::to_string(day);
}

DayBudget::Today &DayBudget::current()
{
    if (today_.day != day()) {
        today_ = Today{};
        today_.day = day();
        today_.lastTake = std::chrono::steady_clock::now();
    }
    return today_;
}

std::int64_t DayBudget::spentToday()
{
    const std::lock_guard lock(mutex_);
    return current().spent;
}

std::optional<DayBudget::Exchange> DayBudget::prepare(std::int64_t need, bool idle)
{
    Today &t = current();
    if (t.knowledge == Knowledge::Lost)
        return std::nullopt;
    Exchange e;
    e.day = t.day;
    e.known = t.knowledge == Knowledge::Counted;
    e.need = need;
    // The pending figures travel with this exchange: no other one sends them meanwhile.
    e.alone = std::exchange(t.alone, 0);
    e.reserveSpent = std::exchange(t.reserveSpent, 0);
    e.credit = std::exchange(t.credit, 0);
    e.reserveCap = idle ? 0 : settings_.reserve;
    return e;
}

asio::awaitable<std::optional<DayBudget::Answer>> DayBudget::send(const Exchange &e)
{
    std::vector<std::string> args{"EVAL",
                                  dayScript,
                                  "6",
                                  key("day", e.day),
                                  key("lost", e.day),
                                  keyPrefix_ + ":pause",
                                  key("reserve", e.day) + ":" + instance_,
                                  key("heard", e.day),
                                  key("first", e.day),
                                  e.known ? "1" : "0",
                                  std::to_string(e.alone),
                                  std::to_string(e.need),
                                  std::to_string(e.reserveSpent),
                                  std::to_string(e.credit),
                                  std::to_string(std::max(1, settings_.instances)),
                                  std::to_string(settings_.daily),
                                  std::to_string(e.reserveCap),
                                  std::to_string(untilTomorrow() + 86400),
                                  std::to_string(hearingSeconds),
                                  instance_};
    const RedisReply reply
        = co_await redis_->command(std::move(args), RedisExpect{RedisExpect::Form::TaggedArray, "maple-hunt:day"});
    if (!reply.ok() || reply.elements.size() != 5)
        co_return std::nullopt;
    for (std::size_t i = 1; i < 5; ++i)
        if (reply.elements[i].form != RedisReply::Form::Integer)
            co_return std::nullopt;
    const auto figure = [&](std::size_t i) { return reply.elements[i].integer; };
    co_return Answer{figure(1) < 0, figure(1) > 0, std::max(0LL, figure(2)), figure(3), std::max(0LL, figure(4))};
}

// What an exchange taught. One that failed may still have been done by Redis: what it
// added is added again later and what it gave back is not given again, so the count is
// then higher than what was spent, never lower.
void DayBudget::learn(const Exchange &e, const std::optional<Answer> &answer)
{
    const std::lock_guard lock(mutex_);
    Today &t = current();
    if (t.day != e.day)
        return;
    if (!answer) {
        t.alone += e.alone;
        t.reserveSpent += e.reserveSpent;
        return;
    }
    if (answer->lost) {
        if (t.knowledge != Knowledge::Lost)
            log_.warn("budget",
                      "Redis no longer holds today's count of the key's calls (restarted without its "
                      "data?): this instance spends only the "
                          + std::to_string(t.reserve) + " calls of its reserve until the day turns");
        t.knowledge = Knowledge::Lost;
        return;
    }
    if (e.alone > 0)
        log_.warn("budget",
                  "added " + std::to_string(e.alone) + " calls spent while Redis did not answer to the day's count");
    t.knowledge = Knowledge::Counted;
    // Replies may come out of order: the latest exchange's reserve is the one Redis holds,
    // less what was spent from it since.
    if (answer->sequence > t.sequence) {
        t.sequence = answer->sequence;
        t.reserve = std::max<std::int64_t>(0, answer->reserve - t.reserveSpent);
    }
}

DayBudget::Taken DayBudget::takeAway(int calls)
{
    Today &t = current();
    Taken out;
    out.day = t.day;
    const auto refuse = [&](bool away) {
        out.refusal = away ? awayMessage : spentMessage;
        out.retryAfter = away ? 5 : untilTomorrow();
        return out;
    };
    if (!redis_ || t.knowledge == Knowledge::Unknown) {
        // Without Redis, or before its count is known: daily/instances on its own.
        if (t.spent + calls > settings_.daily / std::max(1, settings_.instances))
            return refuse(redis_ != nullptr);
        out.source = Source::Alone;
        if (redis_)
            t.alone += calls;
    } else {
        if (t.reserve < calls)
            return refuse(t.knowledge == Knowledge::Counted);
        out.source = Source::Reserve;
        t.reserve -= calls;
        if (t.knowledge == Knowledge::Counted)
            t.reserveSpent += calls;
    }
    t.spent += calls;
    out.taken = true;
    return out;
}

asio::awaitable<DayBudget::Taken> DayBudget::take(int calls)
{
    std::optional<Exchange> exchange;
    {
        const std::lock_guard lock(mutex_);
        current().lastTake = std::chrono::steady_clock::now();
        if (redis_ && !redis_->skipping())
            exchange = prepare(calls, false);
    }
    std::optional<Answer> answer;
    if (exchange) {
        answer = co_await send(*exchange);
        learn(*exchange, answer);
    }
    const std::lock_guard lock(mutex_);
    Today &t = current();
    Taken out;
    if (answer && !answer->lost && t.day == exchange->day) {
        out.day = t.day;
        out.pauseMs = answer->pauseMs;
        if (!answer->granted) {
            out.refusal = spentMessage;
            out.retryAfter = untilTomorrow();
            co_return out;
        }
        out.taken = true;
        out.source = Source::Count;
        t.spent += calls;
        co_return out;
    }
    co_return takeAway(calls);
}

void DayBudget::putBack(const Taken &taken, int calls)
{
    const std::lock_guard lock(mutex_);
    Today &t = current();
    if (!taken.taken || t.day != taken.day || calls <= 0)
        return;
    t.spent = std::max<std::int64_t>(0, t.spent - calls);
    switch (taken.source) {
    case Source::Count:
        t.credit += calls;
        break;
    case Source::Reserve:
        t.reserve += calls;
        t.reserveSpent = std::max<std::int64_t>(0, t.reserveSpent - calls);
        break;
    case Source::Alone:
        // Not yet in the count: not spent at all. Else the count holds them: given back.
        if (t.alone >= calls)
            t.alone -= calls;
        else if (redis_)
            t.credit += calls;
        break;
    case Source::None:
        break;
    }
}

asio::awaitable<void> DayBudget::exchangeNow(bool idle)
{
    std::optional<Exchange> exchange;
    {
        const std::lock_guard lock(mutex_);
        exchange = prepare(0, idle);
    }
    if (exchange)
        learn(*exchange, co_await send(*exchange));
}

asio::awaitable<void> DayBudget::tend()
{
    if (!redis_ || redis_->skipping())
        co_return;
    bool due = false;
    bool idle = false;
    {
        const std::lock_guard lock(mutex_);
        Today &t = current();
        idle = std::chrono::steady_clock::now() - t.lastTake >= settings_.idleReturn;
        due = t.knowledge == Knowledge::Unknown
            || (t.knowledge == Knowledge::Counted
                && (t.alone > 0 || t.reserveSpent > 0 || t.credit > 0 || (idle && t.reserve > 0)));
    }
    if (due)
        co_await exchangeNow(idle);
}

asio::awaitable<void> DayBudget::settle()
{
    if (redis_)
        co_await exchangeNow(true);
}
