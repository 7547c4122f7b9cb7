#pragma once

#include "rules/levels.h"
#include "rules/picks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rules {

// Where the advice comes from, in the order it is preferred.
enum class Source {
    Personal, // the recommendation service's reply for the connected character
    Api, // the character's Forces as the NEXON Open API gave them
    Typed, // the Forces the player typed in
    Table, // the built-in table's row for the level (no Force known)
};

// A ground as the card shows it.
struct ShownGround {
    std::string region;
    std::string name;
    ForceKind force = ForceKind::None; // the Force it asks for
    std::int64_t need = 0;
    // Its monsters' levels where the game data hold them (empty where they are unknown or
    // only estimated).
    std::vector<std::int64_t> monsters;
    std::string note; // the table's note for the ground (table rows only)
    friend bool operator==(const ShownGround &, const ShownGround &) = default;
};

// What comes after the advised ground: a better one once the character has more Force
// (`moreForce` > 0, at the same level), or the one the advice moves to at a later level.
struct Step {
    ShownGround ground;
    std::int64_t level = 0;
    std::int64_t moreForce = 0;
    friend bool operator==(const Step &, const Step &) = default;
};

// What the card shows: the ground to go to, or the shortfall with the ground nearest to
// reach; the character's Force where known; what comes next; two alternatives for a
// crowded map; and whether the level reaches an area whose grounds no data hold yet.
struct Advice {
    Source source = Source::Table;
    bool shortOfForce = false; // `ground` is the one nearest to reach, and the character lacks its need
    ShownGround ground;
    std::optional<std::int64_t> have; // the character's Force of ground.force, where known
    std::optional<Step> next;
    std::vector<ShownGround> alternatives;
    bool unknownGroundsAhead = false; // from 295: 기어드락 is open, its grounds are not known
    friend bool operator==(const Advice &, const Advice &) = default;
};

// A personal recommendation's answer for the kind asked, as the rules read it.
struct PersonalAnswer {
    std::optional<ShownGround> ground; // nothing: short of every ground
    ForceKind shortKind = ForceKind::None; // the Force the shortfall is in
    std::int64_t minimum = 0; // the least need of a ground, for the shortfall
    Forces forces; // the character's Forces as the reply gives them
};

// One row of the built-in table: the ground for the level and kind, and where the table's
// ground of that kind changes next.
struct TableRow {
    std::string region;
    std::string name;
    std::string note;
    std::int64_t need = 0;
    friend bool operator==(const TableRow &, const TableRow &) = default;
};
struct TableNext {
    std::int64_t level = 0;
    TableRow row;
    friend bool operator==(const TableNext &, const TableNext &) = default;
};

struct AdviceInput {
    std::int64_t level = 0;
    Kind kind = Kind::Efficiency;
    std::optional<PersonalAnswer> personal;
    std::optional<Forces> api;
    std::optional<Forces> typed;
    std::optional<TableRow> row;
    std::optional<TableNext> rowNext;
};

// The advice for the input, by precedence: the personal recommendation, else a pick for
// the API's Forces, else for the typed ones (each only where it knows a Force some ground
// at the level asks for, and only with the picks' data), else the table's row. The picks
// are anchored on the table's row, so that near-ties keep the player in its region.
// Nothing when no source has a ground for the level.
std::optional<Advice> advise(const Picker *picker, const AdviceInput &input);

// The ground as the card shows it.
ShownGround shownGround(const Ground &ground);

} // namespace rules
