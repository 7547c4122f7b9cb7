#pragma once

#include "rules/advice.h"
#include "rules/levels.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The confirmed levels a personal recommendation exists for: those the rules pick a
// ground for by the character's Force.
inline constexpr qint64 firstPersonalLevel = rules::arcaneLevel;
inline constexpr qint64 lastPersonalLevel = rules::lastTableLevel;
inline constexpr bool isPersonalLevel(qint64 level)
{
    return level >= firstPersonalLevel && level <= lastPersonalLevel;
}

// One alternative hunting ground of a personal recommendation.
struct ReplyGround {
    friend bool operator==(const ReplyGround &, const ReplyGround &) = default;

    QString region;
    QString map;
    qint64 need = 0; // the Force the ground requires, of `kind`
    // The Force it is measured in; a reply without "kind" means the level's own.
    std::optional<rules::ForceKind> kind = std::nullopt;
};

// The personal recommendation the service returns for one connected character.
struct Reply {
    friend bool operator==(const Reply &, const Reply &) = default;

    QString name; // the nickname as the service knows it
    QString job; // the character's class
    qint64 level = 0;
    qint64 force = 0; // the character's Force of the level's kind (rules::forceKindAt)
    qint64 power = 0; // in-game combat power
    qint64 minimum = 0; // the Force below which no ground is recommended
    std::optional<ReplyGround> terrain; // comfortable terrain
    std::optional<ReplyGround> efficiency; // experience efficiency
    // Both of the character's Forces, where the reply gives them (from 260 an Arcane
    // ground may be named beside Authentic ones).
    std::optional<qint64> arcane = std::nullopt;
    std::optional<qint64> authentic = std::nullopt;
    std::optional<rules::ForceKind> minimumKind = std::nullopt; // the minimum's kind; the level's own where not given

    // Strict decoding of the service's JSON body: every required member with its JSON
    // type, integers written as integers within 64 bits, places missing or null, other
    // members ignored, a repeated member read as its last occurrence. Nothing partial:
    // on any fault the answer is nothing and error says why. The members a later service
    // adds ("arcane", "authentic", "minimum_kind", a place's "kind": arcane, authentic or
    // none) may be missing or null; where present they are held to their types too.
    static std::optional<Reply> decode(const QByteArray &json, QString *error = nullptr);

    // Whether this reply is a consistent answer for the connected nickname at the
    // confirmed level (personal levels only, isPersonalLevel()): no Force below 0; both
    // grounds named, each within the character's Force of its kind (at least 1, or none
    // for a ground that asks for no Force), or neither while the character's Force of the
    // minimum's kind is below a minimum of at least 1.
    bool matches(const QString &nickname, qint64 level) const;

    // Whether this reply is about the connected nickname at another level, with its Forces
    // (both of them, or the one of a level of the same kind as the confirmed one): the
    // service's data trails the game, but a level-up changes no Force.
    bool trails(const QString &nickname, qint64 level) const;

    // The character's Forces as the reply gives them: both where it names them, else the
    // level's own kind only.
    rules::Forces forces() const;

    // The answer for a kind of advice, as the rules read it: the ground named, or the
    // shortfall against `minimum`.
    rules::PersonalAnswer answer(rules::Kind kind) const;
};

// The text without the characters that would let a reply steer the card's rendering:
// C0 and C1 controls and DEL, line and paragraph separators, and the bidirectional
// marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069). Everything else, joiners included, is kept as it is.
QString withoutControlCharacters(const QString &text);

// The reply with withoutControlCharacters applied to every text it shows (class,
// regions and map names); the nickname is compared, never shown, and stays as sent.
Reply withoutControlCharacters(Reply reply);
