#include "app/character_settings.h"

#include "app/api_call_count.h"
#include "app/settings_keys.h"
#include "platform/app_settings.h"

CharacterSettings::CharacterSettings(AppSettings &settings)
    : settings_(settings)
{
}

QString CharacterSettings::nickname() const
{
    return settings_.string(SettingsKeys::nickname).value_or(QString());
}

void CharacterSettings::setNickname(const QString &nickname)
{
    settings_.setString(SettingsKeys::nickname, nickname);
}

TypedForce CharacterSettings::typedForce() const
{
    return TypedForce{settings_.count(SettingsKeys::arcaneForce), settings_.count(SettingsKeys::authenticForce)};
}

void CharacterSettings::setTypedForce(const TypedForce &force)
{
    for (const auto &[key, value] : {std::pair{SettingsKeys::arcaneForce, force.arcane},
                                     std::pair{SettingsKeys::authenticForce, force.authentic}}) {
        if (value)
            settings_.setCount(key, *value);
        else
            settings_.remove(key);
    }
    settings_.sync();
}

QString CharacterSettings::ocidFor(const QString &nickname) const
{
    if (settings_.string(SettingsKeys::nexonOcidName).value_or(QString()) != nickname)
        return QString();
    return settings_.string(SettingsKeys::nexonOcid).value_or(QString());
}

void CharacterSettings::keepOcid(const QString &ocid, const QString &nickname)
{
    settings_.setString(SettingsKeys::nexonOcid, ocid);
    settings_.setString(SettingsKeys::nexonOcidName, nickname);
}

void CharacterSettings::forgetOcid()
{
    settings_.remove(SettingsKeys::nexonOcid);
    settings_.remove(SettingsKeys::nexonOcidName);
}

qint64 CharacterSettings::callsOn(CalendarTime now) const
{
    if (settings_.string(SettingsKeys::nexonCallsDay).value_or(QString()) != ApiCallCount::dayOf(now))
        return 0;
    return settings_.count(SettingsKeys::nexonCalls).value_or(0);
}

void CharacterSettings::addCall(CalendarTime now)
{
    const qint64 count = callsOn(now) + 1;
    settings_.setString(SettingsKeys::nexonCallsDay, ApiCallCount::dayOf(now));
    settings_.setCount(SettingsKeys::nexonCalls, count);
}

qint64 CharacterSettings::dailyQuota() const
{
    const std::optional<qint64> set = settings_.count(SettingsKeys::nexonDailyQuota);
    return set && *set >= 1 ? *set : developmentQuota;
}

std::optional<QString> CharacterSettings::serviceUrl(const AppSettings &settings)
{
    return settings.string(SettingsKeys::serviceUrl);
}
