#pragma once

#include "app/refresh_clock.h"
#include "platform/settings.h"

#include <QString>

#include <chrono>

// The day the NEXON Open API counts calls on. Its daily quota turns over at midnight in
// Korea (KST, UTC+9, no summer time), so that is where a day of the program's count ends
// too (see CharacterSettings::callsOn).
class ApiCallCount {
public:
    // The day's count stands here rather than go further (or wrap).
    static constexpr qint64 largest = platform::Setting::NexonCalls::largest;
    // The KST day of a time, as yyyy-MM-dd.
    static QString dayOf(CalendarTime when);
    // The time from `when` to the next midnight in Korea, when the count starts over.
    static std::chrono::seconds untilNextDay(CalendarTime when);
};
