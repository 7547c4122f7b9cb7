#pragma once

#include <chrono>

// The clock the waits between fetches are measured on: monotonic, so that setting the
// system's time back or forth neither postpones nor hurries a fetch.
using RefreshClock = std::chrono::steady_clock;
using TimePoint = RefreshClock::time_point;
// Earlier than any real time.
inline constexpr TimePoint distantPast = TimePoint::min();

// The calendar, for what follows the date rather than the time waited (the API's daily
// quota): the system's wall clock, whose day is the one the API counts by.
using CalendarClock = std::chrono::system_clock;
using CalendarTime = CalendarClock::time_point;
