#pragma once

#include <chrono>
#include <cstdint>

// The service's time, a seam for tests: wall time (for cache ages and the key's day) and
// monotonic time (for rate limits).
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
