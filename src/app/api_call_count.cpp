#include "app/api_call_count.h"

#include "platform/app_settings.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

using platform::AppSettings;
namespace Setting = platform::Setting;

QString ApiCallCount::dayOf(CalendarTime when)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(9 * 3600)).date().toString(Qt::ISODate);
}

qint64 ApiCallCount::today(const AppSettings &settings, CalendarTime now)
{
    if (settings.get<Setting::NexonCallsDay>() != dayOf(now))
        return 0;
    return settings.get<Setting::NexonCalls>();
}

void ApiCallCount::add(AppSettings &settings, CalendarTime now)
{
    const qint64 count = std::min(today(settings, now) + 1, largest);
    settings.set<Setting::NexonCallsDay>(dayOf(now));
    settings.set<Setting::NexonCalls>(count);
}
