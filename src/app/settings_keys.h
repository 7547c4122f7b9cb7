#pragma once

#include <QString>

// The program's keys in the settings store.
namespace SettingsKeys {

// The connected character nickname; absent or empty when none is connected.
inline const QString nickname = QStringLiteral("huntNickname");
// The kind of ground last chosen: true for comfortable terrain, else experience efficiency.
inline const QString terrain = QStringLiteral("terrain");
// Where the handle was last dragged to: "{x, y}", its top-left corner in global screen
// coordinates.
inline const QString handlePosition = QStringLiteral("handlePosition");
// The same place as earlier versions stored it, read once to be converted and removed:
// the handle's bottom-left corner, measured upwards from the bottom of the primary screen.
inline const QString grip = QStringLiteral("grip");

// The global key that hides and restores the display, in QKeySequence's portable text
// ("Ctrl+F8" when absent; empty for none).
inline const QString hotkey = QStringLiteral("hotkey");

// The Forces the player typed in: plain whole numbers; absent (or unreadable) for none.
inline const QString arcaneForce = QStringLiteral("arcaneForce");
inline const QString authenticForce = QStringLiteral("authenticForce");

// The recommendation service's address chosen by the player (https, or http to this
// machine only); absent for the one the program was built with.
inline const QString serviceUrl = QStringLiteral("serviceUrl");

// The NEXON Open API's identifier of the connected character, and the nickname it was
// looked up for. (The key itself is never stored here.)
inline const QString nexonOcid = QStringLiteral("nexonOcid");
inline const QString nexonOcidName = QStringLiteral("nexonOcidName");
// The API calls spent on a day (KST): the day as yyyy-MM-dd and the count.
inline const QString nexonCallsDay = QStringLiteral("nexonCallsDay");
inline const QString nexonCalls = QStringLiteral("nexonCalls");
// The API calls the player's key allows a day: a whole number from 1 on; absent (or
// unreadable) for the development key's 1,000. Automatic look-ups stop at nine tenths of it.
inline const QString nexonDailyQuota = QStringLiteral("nexonDailyQuota");

// Whether the display goes away while the game window, once seen, is minimised or gone
// ("true" when absent; only false, 0 or no turn it off).
inline const QString hideWithGame = QStringLiteral("hideWithGame");

} // namespace SettingsKeys
