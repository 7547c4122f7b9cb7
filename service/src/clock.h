#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// The service's time, a seam for tests: wall time (for the daily data refresh and cache
// ages) and monotonic time (for rate limits).
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t wallSeconds() const = 0; // seconds since the epoch
    virtual std::chrono::steady_clock::time_point steady() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t wallSeconds() const override
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    std::chrono::steady_clock::time_point steady() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told to (both times move together).
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t wallSeconds)
        : wall_(wallSeconds)
    {
    }
    std::int64_t wallSeconds() const override { return wall_.load(); }
    std::chrono::steady_clock::time_point steady() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(offset_.load()));
    }
    void advance(std::int64_t seconds)
    {
        wall_ += seconds;
        offset_ += seconds;
    }

private:
    std::atomic<std::int64_t> wall_;
    std::atomic<std::int64_t> offset_{1000000};
};

// The first moment after `now` at which the NEXON Open API's daily data changes: the
// next `hourKst`:00 in Korea Standard Time (UTC+9, no daylight saving).
inline std::int64_t nextDailyRefresh(std::int64_t now, int hourKst)
{
    constexpr std::int64_t day = 86400;
    const std::int64_t offset = 9 * 3600 - static_cast<std::int64_t>(hourKst) * 3600;
    const std::int64_t local = now + offset;
    const std::int64_t startOfDay = local - ((local % day) + day) % day;
    return startOfDay + day - offset;
}
