#pragma once
#include <utility>

#include "clock.h"
#include "log.h"
#include "redis_client.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The key's calls for the day (a KST day) and this instance's part in them.
//
// Without Redis the instance counts alone, against daily/instances. With Redis the day's
// count lives there: while Redis answers, each reservation is counted in it at once, as one
// count for every instance. Each instance also holds a small reserve for the time Redis
// does not answer, drawn from the count ahead (Redis counts it as spent when it is drawn):
// what an instance spends while Redis is away comes out of its reserve, so it is in the
// count already and no instance can spend another's. A reserve is at most a quarter of the
// instance's share (1/instances) of what remains, and none once little remains; it goes
// back as what remains shrinks, when the instance falls idle and when it stops.
//
// Until the instance has first heard the day's count (Redis did not answer since it started
// or since the day turned) it spends at most daily/instances on its own and adds that to
// the count as soon as Redis answers. A Redis that no longer holds a count the instance had
// drawn from (it restarted without its data) has lost what was spent: every instance then
// spends only its reserve until the day turns, and Redis keeps a mark of that for the others.
class DayBudget {
public:
    struct Settings {
        std::int64_t daily = 0;
        int instances = 1;
        std::int64_t reserve = 0; // the most an instance holds for Redis's absence
        std::chrono::seconds idleReturn{60}; // a reserve unused this long goes back
    };

    // Where taken calls came from, so that those not made go back there.
    enum class Source { None, Count, Reserve, Alone };

    // Calls taken for today, or why not.
    struct Taken {
        bool taken = false;
        Source source = Source::None;
        std::int64_t day = 0;
        std::int64_t pauseMs = 0; // what Redis said remains of a pause of every instance
        std::string refusal;
        std::int64_t retryAfter = 0;
    };

    DayBudget(const Clock &clock, Settings settings, RedisClient *redis, std::string keyPrefix, Log &log);

    boost::asio::awaitable<Taken> take(int calls);
    // Calls taken and not made.
    void putBack(const Taken &taken, int calls);
    // What a background loop does every few seconds: learns the day's count if the instance
    // has not yet, settles what was spent or given back while Redis was away, and gives the
    // reserve back when the instance has been idle.
    boost::asio::awaitable<void> tend();
    // At a stop: settles with the count and gives the reserve back.
    boost::asio::awaitable<void> settle();

    std::int64_t spentToday();
    std::int64_t untilTomorrow() const;

private:
    enum class Knowledge { Unknown, Counted, Lost };
    struct Today {
        std::int64_t day = -1;
        Knowledge knowledge = Knowledge::Unknown;
        std::int64_t reserve = 0; // drawn for Redis's absence, in the count already
        std::int64_t reserveSpent = 0; // spent from the reserve, not yet told to Redis
        std::int64_t alone = 0; // spent before the count was known, not yet added to it
        std::int64_t credit = 0; // taken from the count and not made, not yet given back
        std::int64_t spent = 0; // calls made today
        long long sequence = 0; // of the last exchange whose reserve was taken
        std::chrono::steady_clock::time_point lastTake;
    };
    // What one exchange with the count carries and what Redis answered.
    struct Exchange {
        std::int64_t day = 0;
        bool known = false;
        std::int64_t need = 0;
        std::int64_t alone = 0;
        std::int64_t reserveSpent = 0;
        std::int64_t credit = 0;
        std::int64_t reserveCap = 0;
    };
    struct Answer {
        bool lost = false;
        bool granted = false;
        std::int64_t reserve = 0;
        long long sequence = 0;
        std::int64_t pauseMs = 0;
    };

    std::int64_t day() const;
    Today &current(); // under mutex_: today's state, a new one when the day turned
    // Under mutex_: what an exchange for `need` calls carries (the state's pending figures
    // move into it); nothing when the count is lost.
    std::optional<Exchange> prepare(std::int64_t need, bool idle);
    boost::asio::awaitable<std::optional<Answer>> send(const Exchange &exchange);
    void learn(const Exchange &exchange, const std::optional<Answer> &answer);
    Taken takeAway(int calls); // under mutex_: without Redis's answer
    boost::asio::awaitable<void> exchangeNow(bool idle);
    std::string key(const char *what, std::int64_t day) const;

    const Clock &clock_;
    Settings settings_;
    RedisClient *redis_;
    std::string keyPrefix_;
    std::string instance_; // this instance's name for its reserve in Redis
    Log &log_;
    std::mutex mutex_;
    Today today_;
};
