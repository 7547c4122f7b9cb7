#pragma once

#include <chrono>

// The clock the waits between fetches are measured on: monotonic, so that setting the
// system's time back or forth neither postpones nor hurries a fetch.
using RefreshClock = std::chrono::steady_clock;
using TimePoint = RefreshClock::time_point;
// Earlier than any real time.
inline constexpr TimePoint distantPast = TimePoint::min();
