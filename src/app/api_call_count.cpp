#include "app/api_call_count.h"

#include "app/settings_keys.h"
#include "platform/app_settings.h"

#include <QDateTime>
#include <QTimeZone>

using platform::AppSettings;

QString ApiCallCount::dayOf(CalendarTime when)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(9 * 3600)).date().toString(Qt::ISODate);
}

qint64 ApiCallCount::today(const AppSettings &settings, CalendarTime now)
{
    if (settings.string(SettingsKeys::nexonCallsDay).value_or(QString()) != dayOf(now))
        return 0;
    return settings.count(SettingsKeys::nexonCalls).value_or(0);
}

void ApiCallCount::add(AppSettings &settings, CalendarTime now)
{
    const qint64 count = today(settings, now) + 1;
    settings.setString(SettingsKeys::nexonCallsDay, dayOf(now));
    settings.setCount(SettingsKeys::nexonCalls, count);
}
