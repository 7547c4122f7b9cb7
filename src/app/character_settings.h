#pragma once

#include "app/refresh_clock.h"
#include "ui/state_model.h"

#include <QString>

#include <optional>

class AppSettings;

// What the connected character's part keeps in the settings, read and written here only:
// the nickname, the typed Forces, the API's identifier of the character, the API calls of
// the day with the day's quota, and the player's own recommendation service address.
class CharacterSettings {
public:
    // The calls a day a NEXON Open API development key allows.
    static constexpr qint64 developmentQuota = 1000;

    explicit CharacterSettings(AppSettings &settings);

    // The connected nickname, as stored ("" when none).
    QString nickname() const;
    void setNickname(const QString &nickname);

    // The Forces the player typed in; a value that is not a plain whole number counts as none.
    TypedForce typedForce() const;
    // Stores the given ones and removes the others, on disk at once.
    void setTypedForce(const TypedForce &force);

    // The API's ocid kept for `nickname` (empty when the one kept is another name's, or none is).
    QString ocidFor(const QString &nickname) const;
    void keepOcid(const QString &ocid, const QString &nickname);
    void forgetOcid();

    // The API calls counted on the Korean day of `now`, and one more.
    qint64 callsOn(CalendarTime now) const;
    void addCall(CalendarTime now);
    // The calls a day the player's key allows: "nexonDailyQuota" when it is a whole number
    // from 1 on, else the development key's 1,000.
    qint64 dailyQuota() const;

    // The recommendation service address the player set ("serviceUrl"), as written.
    static std::optional<QString> serviceUrl(const AppSettings &settings);

private:
    AppSettings &settings_;
};
