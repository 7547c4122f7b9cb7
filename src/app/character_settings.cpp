#include "app/character_settings.h"

#include "app/api_call_count.h"
#include "data/nickname_rule.h"
#include "platform/app_settings.h"
#include "platform/system_log.h"

#include <algorithm>

using platform::AppSettings;
namespace Setting = platform::Setting;

namespace {

// Keeps a typed Force, or removes it for none.
template <typename Force> void keepForce(AppSettings &settings, const std::optional<qint64> &value)
{
    if (value)
        settings.set<Force>(*value);
    else
        settings.remove<Force>();
}

} // namespace

CharacterSettings::CharacterSettings(AppSettings &settings)
    : settings_(settings)
{
}

QString CharacterSettings::connectedNickname() const
{
    const QString stored = settings_.get<Setting::Nickname>();
    QString entry = NicknameRule::entry(stored);
    if (entry.isEmpty() || NicknameRule::valid(entry))
        return entry;
    platform::systemLog(QStringLiteral("the setting %1 in %2 holds %3, which is no character nickname (2 to 12 "
                                       "Hangul syllables, letters or digits); no character is connected")
                            .arg(Setting::Nickname::key, settings_.fileName(), AppSettings::quoted(stored)));
    return {};
}

void CharacterSettings::setNickname(const QString &nickname)
{
    settings_.set<Setting::Nickname>(nickname);
}

TypedForce CharacterSettings::typedForce() const
{
    return TypedForce{settings_.stored<Setting::ArcaneForce>(), settings_.stored<Setting::AuthenticForce>()};
}

void CharacterSettings::setTypedForce(const TypedForce &force)
{
    keepForce<Setting::ArcaneForce>(settings_, force.arcane);
    keepForce<Setting::AuthenticForce>(settings_, force.authentic);
    settings_.sync();
}

QString CharacterSettings::ocidFor(const QString &nickname) const
{
    if (settings_.get<Setting::NexonOcidName>() != nickname)
        return QString();
    return settings_.get<Setting::NexonOcid>();
}

void CharacterSettings::keepOcid(const QString &ocid, const QString &nickname)
{
    settings_.set<Setting::NexonOcid>(ocid);
    settings_.set<Setting::NexonOcidName>(nickname);
}

void CharacterSettings::forgetOcid()
{
    settings_.remove<Setting::NexonOcid>();
    settings_.remove<Setting::NexonOcidName>();
}

qint64 CharacterSettings::callsOn(CalendarTime now) const
{
    if (settings_.get<Setting::NexonCallsDay>() != ApiCallCount::dayOf(now))
        return 0;
    return settings_.get<Setting::NexonCalls>();
}

void CharacterSettings::addCall(CalendarTime now)
{
    const qint64 count = std::min(callsOn(now) + 1, ApiCallCount::largest);
    settings_.set<Setting::NexonCallsDay>(ApiCallCount::dayOf(now));
    settings_.set<Setting::NexonCalls>(count);
}

qint64 CharacterSettings::dailyQuota() const
{
    return settings_.get<Setting::NexonDailyQuota>();
}

std::optional<QString> CharacterSettings::serviceUrl(const AppSettings &settings)
{
    return settings.stored<Setting::ServiceUrl>();
}
