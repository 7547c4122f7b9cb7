#pragma once

#include "app/refresh_clock.h"
#include "ui/state_model.h"

#include <QString>

#include <optional>

namespace platform {
class AppSettings;
} // namespace platform

// What the connected character's part keeps in the settings, read and written here only:
// the nickname, the typed Forces, the API's identifier of the character, the API calls of
// the day with the day's quota, and the player's own recommendation service address.
class CharacterSettings {
public:
    explicit CharacterSettings(platform::AppSettings &settings);

    // The nickname the settings connect: the stored one as the dialog would take it
    // (trimmed and composed), when it keeps to the nickname rule; "" when none is stored.
    // One that does not (a hand edit with a control character, a direction override, a
    // page of text) connects nothing, and standard error says so.
    QString connectedNickname() const;
    void setNickname(const QString &nickname);

    // The Forces the player typed in; a value the typed Force's rule does not read counts as none.
    TypedForce typedForce() const;
    // Stores the given ones and removes the others, on disk at once.
    void setTypedForce(const TypedForce &force);

    // The API's ocid kept for `nickname` (empty when the one kept is another name's, or none is).
    QString ocidFor(const QString &nickname) const;
    void keepOcid(const QString &ocid, const QString &nickname);
    void forgetOcid();

    // The API calls counted on the Korean day of `now`, and one more (up to
    // ApiCallCount::largest, where the count stands).
    qint64 callsOn(CalendarTime now) const;
    void addCall(CalendarTime now);
    // The calls a day the player's key allows: "nexonDailyQuota" when it is a whole number
    // from 1 on, else the development key's 1,000 (see Setting::NexonDailyQuota).
    qint64 dailyQuota() const;

    // The recommendation service address the player set ("serviceUrl"), as written.
    static std::optional<QString> serviceUrl(const platform::AppSettings &settings);

private:
    platform::AppSettings &settings_;
};
