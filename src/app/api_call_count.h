#pragma once

#include "app/refresh_clock.h"
#include "platform/settings.h"

#include <QString>

namespace platform {
class AppSettings;
} // namespace platform

// The NEXON Open API calls the program spent today, kept in the settings so that a
// restart does not forget them. The API's daily quota turns over at midnight in Korea
// (KST, UTC+9, no summer time), so that is where a day ends here too.
class ApiCallCount {
public:
    // The count stands here rather than go further (or wrap).
    static constexpr qint64 largest = platform::Setting::NexonCalls::largest;
    // The KST day of a time, as yyyy-MM-dd.
    static QString dayOf(CalendarTime when);
    // The calls counted in `settings` on the day of `now` (0 when the stored count is of
    // another day).
    static qint64 today(const platform::AppSettings &settings, CalendarTime now);
    // Counts one more call on the day of `now`, up to `largest`.
    static void add(platform::AppSettings &settings, CalendarTime now);
};
