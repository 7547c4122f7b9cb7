#pragma once

#include "data/entry.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The confirmed levels a personal recommendation exists for.
inline constexpr qint64 firstPersonalLevel = 200;
inline constexpr qint64 lastPersonalLevel = 299;
inline constexpr bool isPersonalLevel(qint64 level)
{
    return level >= firstPersonalLevel && level <= lastPersonalLevel;
}

// One alternative hunting ground of a personal recommendation.
struct Place {
    friend bool operator==(const Place &, const Place &) = default;

    QString region;
    QString map;
    qint64 need = 0; // the Force the ground requires (of the level's kind)
};

// The personal recommendation the service returns for one connected character.
struct Reply {
    friend bool operator==(const Reply &, const Reply &) = default;

    QString name; // the nickname as the service knows it
    QString job; // the character's class
    qint64 level = 0;
    qint64 force = 0; // the character's Force: Arcane below level 260, Authentic from 260
    qint64 power = 0; // in-game combat power
    qint64 minimum = 0; // the Force below which no ground is recommended
    std::optional<Place> terrain; // comfortable terrain
    std::optional<Place> efficiency; // experience efficiency

    // Strict decoding of the service's JSON body: every required member with its JSON
    // type, integers written as integers within 64 bits, places missing or null, other
    // members ignored, a repeated member read as its last occurrence. Nothing partial:
    // on any fault the answer is nothing and error says why.
    static std::optional<Reply> decode(const QByteArray &json, QString *error = nullptr);

    // Whether this reply is a consistent answer for the connected nickname at the
    // confirmed level (personal levels only, isPersonalLevel()).
    bool matches(const QString &nickname, qint64 level) const;

    // Whether this reply is about the connected nickname at another level of the same
    // kind of Force as the confirmed one (both 200-259, or both 260-299): the service's
    // data trails the game, but its Force still holds for the level on screen.
    bool trails(const QString &nickname, qint64 level) const;

    // The ground of the chosen kind; nothing when the character's Force is short of
    // every ground of that kind (the card then shows the shortfall against `minimum`).
    std::optional<Entry> entry(bool easy) const;
};

// The text without the characters that would let a reply steer the card's rendering:
// C0 and C1 controls and DEL, line and paragraph separators, and the bidirectional
// marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069). Everything else, joiners included, is kept as it is.
QString withoutControlCharacters(const QString &text);

// The reply with withoutControlCharacters applied to every text it shows (class,
// regions and map names); the nickname is compared, never shown, and stays as sent.
Reply withoutControlCharacters(Reply reply);
