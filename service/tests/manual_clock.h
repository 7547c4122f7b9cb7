/*
 * Lets tests set time by hand; both readings come from atomic counters of whole seconds, so one
 * thread may advance while others read.
 */
#pragma once

#include "clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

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
    // Starts the same whatever the constructor is given: after ManualClock(500) and advance(60),
    // steady() is 1000060 s past its epoch and wallSeconds() is 560.
    std::atomic<std::int64_t> offset_{1000000};
};
