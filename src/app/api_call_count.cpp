#include "app/api_call_count.h"

#include <QDateTime>
#include <QTimeZone>

QString ApiCallCount::dayOf(CalendarTime when)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(9 * 3600)).date().toString(Qt::ISODate);
}

std::chrono::seconds ApiCallCount::untilNextDay(CalendarTime when)
{
    constexpr std::chrono::seconds day{24 * 3600};
    constexpr std::chrono::seconds korea{9 * 3600};
    const auto local = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()) + korea;
    // Whole seconds left, at least one: the next day has begun once they have passed.
    const auto intoDay = ((local % day) + day) % day;
    return day - intoDay;
}
