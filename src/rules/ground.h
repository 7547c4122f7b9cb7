#pragma once

#include "rules/levels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rules {

// One hunting ground: a field map of the game with what the choice of a ground needs to
// know about it (resources/Grounds.tsv).
struct Ground {
    std::int64_t id = 0; // the game's map id
    std::string region; // the region players know it by
    std::string street; // the street name the game shows above the map's name
    std::string name; // the map's name exactly as the game writes it
    std::int64_t entry = 0; // the entry level, 0 where the map sets none
    ForceKind force = ForceKind::None; // the Force the map asks for
    std::int64_t need = 0; // how much of it, 0 for none
    // The distinct levels of its monsters, ascending. Where the game data holds no
    // monsters for the map (`estimated`), the rules core's estimate.
    std::vector<std::int64_t> monsters;
    // The monsters' levels and experience are the core's estimate, not facts.
    bool estimated = false;
    std::int64_t spawns = 0; // monster spawn points
    std::int64_t spawnExp = 0; // base experience of one monster at every spawn point
    std::int64_t meanHp = 0; // the mean maximum HP of those monsters
    std::int64_t floors = 1; // walkable floor heights
    std::int64_t ropes = 0; // ropes and ladders
    std::int64_t width = 0; // in the game's pixels
    bool swim = false; // a swimming map
    bool fly = false; // a flying map
    std::string route; // how to get there where the region's name does not say, else empty
    std::int64_t starForce = 0; // the Star Force it asks for, 0 for none

    bool opensAt(std::int64_t level) const { return level >= entry; }
    // The mean of its monsters' levels (0 without monsters).
    double meanMonsterLevel() const;
    friend bool operator==(const Ground &, const Ground &) = default;
};

} // namespace rules
