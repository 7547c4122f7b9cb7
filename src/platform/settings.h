#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>
#include <tuple>

// Every setting the program keeps, each in one place with its key in the settings file,
// the value a reader gets when nothing readable is stored there, the rule a stored text
// is read by, and a line on what it means. Only the store (AppSettings) reads and writes
// them; the rest of the program names a setting by its type:
//
//     settings.get<Setting::Terrain>()            the value, or the setting's fallback
//     settings.stored<Setting::ArcaneForce>()     the value, or nothing
//     settings.set<Setting::Terrain>(true)
//
// The file is one a player may edit by hand, so every rule reads what a person writes and
// what earlier versions wrote. A stored text that its rule does not read counts as not
// set, and the store names it once on standard error.
namespace platform {

// The one rule for every yes-or-no setting: "true", "yes", "on" and "1" are yes; "false",
// "no", "off" and "0" are no (any case, spaces around allowed); anything else is neither,
// and the setting's fallback stands. Earlier versions wrote "true" and "false".
std::optional<bool> flagFromText(QStringView text);

// The typed Force: a whole number from 0 to 99,999 in plain decimal digits, leading zeros
// fine ("000300" is 300), spaces around allowed. The player types it in a dialog, which
// says why a text is refused, and the settings file holds it; both read it by this rule.
struct ForceText {
    enum class Problem { None, Negative, Fraction, Comma, NotDigits, TooLarge };
    static constexpr qint64 largest = 99'999;

    // Nothing for an empty text (no Force given) or one with a problem.
    std::optional<qint64> value;
    Problem problem = Problem::None;
};
ForceText forceFromText(QStringView text);

// A count kept in the file: plain decimal digits of any length (spaces around allowed),
// standing at `largest` when it says more; nothing for anything else.
std::optional<qint64> countFromText(QStringView text, qint64 largest);

namespace Setting {

// The shapes of settings: free text, yes-or-no, a typed Force, a count.
struct Text {
    using Value = QString;
    static constexpr const char *expects = "text";
    static std::optional<QString> read(const QString &stored) { return stored; }
    static QString write(const QString &value) { return value; }
};
struct Flag {
    using Value = bool;
    static constexpr const char *expects = "true or false (also yes or no, on or off, 1 or 0)";
    static std::optional<bool> read(const QString &stored) { return flagFromText(stored); }
    static QString write(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
};
struct Force {
    using Value = qint64;
    static constexpr const char *expects = "a whole number from 0 to 99999";
    static std::optional<qint64> read(const QString &stored) { return forceFromText(stored).value; }
    static QString write(qint64 value) { return QString::number(value); }
};

// --- The character.

// The connected character nickname; absent or empty when none is connected. A nickname
// outside the nickname rule connects nothing (the profile reads it and says so).
struct Nickname : Text {
    static constexpr QLatin1StringView key{"huntNickname"};
    static QString fallback() { return {}; }
};

// The Forces the player typed in (see ForceText); absent for none.
struct ArcaneForce : Force {
    static constexpr QLatin1StringView key{"arcaneForce"};
};
struct AuthenticForce : Force {
    static constexpr QLatin1StringView key{"authenticForce"};
};

// The NEXON Open API's identifier of the connected character, and the nickname it was
// looked up for. (The key itself is never stored here.)
struct NexonOcid : Text {
    static constexpr QLatin1StringView key{"nexonOcid"};
    static QString fallback() { return {}; }
};
struct NexonOcidName : Text {
    static constexpr QLatin1StringView key{"nexonOcidName"};
    static QString fallback() { return {}; }
};

// The API calls spent on a day in Korea (KST): the day as yyyy-MM-dd, and the count,
// which stands at `largest` (beyond any key's daily quota; a service key's is 20 million)
// rather than wrap.
struct NexonCallsDay : Text {
    static constexpr QLatin1StringView key{"nexonCallsDay"};
    static QString fallback() { return {}; }
};
struct NexonCalls {
    using Value = qint64;
    static constexpr QLatin1StringView key{"nexonCalls"};
    static constexpr qint64 largest = 100'000'000;
    static constexpr const char *expects = "a count in decimal digits";
    static qint64 fallback() { return 0; }
    static std::optional<qint64> read(const QString &stored) { return countFromText(stored, largest); }
    static QString write(qint64 value) { return QString::number(value); }
};

// The API calls the player's key allows a day: a whole number from 1 on, in decimal
// digits, standing at `largest` when it says more; the development key's 1,000 when absent
// or unreadable. Automatic look-ups stop at nine tenths of it.
struct NexonDailyQuota {
    using Value = qint64;
    static constexpr QLatin1StringView key{"nexonDailyQuota"};
    static constexpr qint64 largest = NexonCalls::largest;
    static constexpr const char *expects = "a whole number from 1 on";
    static qint64 fallback() { return 1000; }
    static std::optional<qint64> read(const QString &stored)
    {
        const std::optional<qint64> quota = countFromText(stored, largest);
        return quota && *quota >= 1 ? quota : std::nullopt;
    }
    static QString write(qint64 value) { return QString::number(value); }
};

// The recommendation service's address chosen by the player (https, or http to this
// machine only); absent for the one the program was built with.
struct ServiceUrl : Text {
    static constexpr QLatin1StringView key{"serviceUrl"};
};

// --- The display.

// The kind of ground shown: yes for comfortable terrain (편한 지형), no for experience
// efficiency (경험치 효율).
struct Terrain : Flag {
    static constexpr QLatin1StringView key{"terrain"};
    static bool fallback() { return false; }
};

// Whether the display goes away while the game window, once seen, is minimised or gone.
struct HideWithGame : Flag {
    static constexpr QLatin1StringView key{"hideWithGame"};
    static bool fallback() { return true; }
};

// Where the handle was last dragged to: "{x, y}", its top-left corner in global screen
// coordinates (read by the placement as a point).
struct HandlePosition : Text {
    static constexpr QLatin1StringView key{"handlePosition"};
};
// The same place as earlier versions stored it, read once to be converted and removed:
// the handle's bottom-left corner, measured upwards from the bottom of the primary screen.
struct Grip : Text {
    static constexpr QLatin1StringView key{"grip"};
};

// The global key that hides and restores the display, in QKeySequence's portable text:
// absent for Ctrl+F8, empty for none (read by HotkeySetting).
struct Hotkey : Text {
    static constexpr QLatin1StringView key{"hotkey"};
};

// Every setting above.
using All = std::tuple<Nickname, ArcaneForce, AuthenticForce, NexonOcid, NexonOcidName, NexonCallsDay, NexonCalls,
                       NexonDailyQuota, ServiceUrl, Terrain, HideWithGame, HandlePosition, Grip, Hotkey>;

} // namespace Setting

// What a setting type provides, as the store relies on it.
template <typename S>
concept SettingType = requires(const QString &text, const typename S::Value &value)
{
    {
        S::key
        } -> std::convertible_to<QLatin1StringView>;
    {
        S::read(text)
        } -> std::same_as<std::optional<typename S::Value>>;
    {
        S::write(value)
        } -> std::same_as<QString>;
    {
        S::expects
        } -> std::convertible_to<const char *>;
};
// A setting with a value for when nothing readable is stored.
template <typename S>
concept SettingWithFallback = SettingType<S> && requires
{
    {
        S::fallback()
        } -> std::same_as<typename S::Value>;
};

} // namespace platform
