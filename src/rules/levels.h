#pragma once

#include <cstdint>
#include <optional>

// The game's facts the rules turn on: the levels where the game changes, the two kinds
// of Force and the two kinds of advice. Everything else that knows a level bound asks
// here, so the program, the service and the table's tools never disagree about one.
namespace rules {

// The lowest level the table advises: below it the game's tutorial areas lead the way.
inline constexpr std::int64_t firstTableLevel = 10;
// From here the Arcane River opens and its grounds ask for Arcane Force.
inline constexpr std::int64_t arcaneLevel = 200;
// From here Grandis opens and its grounds ask for Authentic Force; the Arcane grounds
// stay open and keep asking for Arcane Force.
inline constexpr std::int64_t authenticLevel = 260;
// 기어드락 opens here, but no public data holds its maps yet.
inline constexpr std::int64_t geardrakLevel = 295;
// The game's highest level: nothing is left to hunt for.
inline constexpr std::int64_t topLevel = 300;
// The last level the table advises.
inline constexpr std::int64_t lastTableLevel = topLevel - 1;

// A level the game has: 1 to the top.
constexpr bool isLevel(std::int64_t level)
{
    return level >= 1 && level <= topLevel;
}

// The Force a ground asks for.
enum class ForceKind { None, Arcane, Authentic };

// The Force a level's own new grounds ask for: none below 200, Arcane to 259,
// Authentic from 260.
constexpr ForceKind forceKindAt(std::int64_t level)
{
    return level < arcaneLevel ? ForceKind::None : level < authenticLevel ? ForceKind::Arcane : ForceKind::Authentic;
}

// The two kinds of advice, numbered as the table numbers them.
enum class Kind {
    Efficiency = 0, // 경험치 효율: the most experience an hour
    Terrain = 1, // 편한 지형: an easier ground that still pays fairly
};

// What is known of a character's Forces; nothing where it is not known.
struct Forces {
    std::optional<std::int64_t> arcane;
    std::optional<std::int64_t> authentic;

    std::optional<std::int64_t> of(ForceKind kind) const
    {
        switch (kind) {
        case ForceKind::Arcane:
            return arcane;
        case ForceKind::Authentic:
            return authentic;
        case ForceKind::None:
            break;
        }
        return std::nullopt;
    }
    friend bool operator==(const Forces &, const Forces &) = default;
};

} // namespace rules
