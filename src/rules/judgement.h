#pragma once

#include <cstdint>

// What in the choice of a ground is judgement rather than the game's facts, in one place,
// each value with its reason. The facts (the game data in resources/Grounds.tsv and the
// multipliers in resources/levelling/) are read from data files; these are the numbers a
// maintainer may argue about. resources/README.md explains them again for players.
namespace rules::judgement {

// --- Which grounds are candidates at a level.
// A ground whose monsters average more than this many levels above the character is not
// one: at 10 above, the character deals 75 % of its damage and earns no bonus experience,
// and below that the game's own table keeps falling.
inline constexpr std::int64_t monstersAboveAtMost = 9;
// ... or more than this many levels below: the 120 % bonus is gone, and a monster ten
// levels lower gives about a third less base experience than one at the character's level.
inline constexpr std::int64_t monstersBelowAtMost = 10;

// Where a ground whose monsters come within this many levels of the character is open, a
// ground whose monsters are all further above is not a candidate: past 5 above the game
// takes 2.5 points of damage a level and gives 105 % experience at best, and what the
// estimates see in such a ground (a bigger spawn, more experience a monster) is less sure
// than the nearer ground's plain lead in damage.
inline constexpr std::int64_t closeMonsters = 5;

// --- How damage turns into kill speed.
// A character is taken to clear a map as fast as it respawns once its damage there is
// this many times what it deals to monsters of its own level at exactly the Force the
// map asks for (level-gap and Force damage multiplied); below that it clears in
// proportion to its damage. So a Force well over the need, or monsters a few levels
// below, pay up to a quarter more, and more damage than that pays nothing: the spawn is
// gone. No fact says where a class stops gaining; a quarter is the middle of the 10-50 %
// that one-shot thresholds ("원킬") usually need beyond the bare need.
inline constexpr double respawnBoundDamage = 1.25;
// Time spent climbing instead of hunting: every floor above the first and every rope
// lengthens a sweep of the map by this share (a five-floor map with six ropes takes
// 28 % longer than a flat one).
inline constexpr double travelPerFloor = 0.04;
inline constexpr double travelPerRope = 0.02;

// --- 편한 지형.
// An easier ground still has to pay: at least this share of the experience an hour of
// the best ground the character can enter at the level.
inline constexpr double terrainFairShare = 0.5;
// How much effort costs: a ground's experience is divided by 1 + this × its effort,
// where effort counts floors above the first, half a point a rope and half a point a
// thousand pixels of width (monsters come to the player on a narrow single floor).
// Effort weighs far more than experience: one floor less is worth 30 % of experience.
inline constexpr double effortWeight = 0.3;
inline constexpr double effortPerRope = 0.5;
inline constexpr double effortPerThousandPixels = 0.5;

// --- Staying put.
// Another region must pay this much more than the best ground of the region the table
// names for the level before the player is sent there: a trip to another region costs
// minutes every time, and a smaller lead lies within what the estimates cannot tell
// apart (a class's reach, the layout beyond floors and ropes).
inline constexpr double regionMargin = 0.15;
// Within a region, another map must pay this much more than the table's own map.
inline constexpr double mapMargin = 0.05;

// --- Estimates where the game data hold no monsters (도원경, 아르테리아, 카르시온, 탈라하트).
// Their monsters are taken to rise from the area's entry level at its lowest Force tier to
// this many levels above it at its highest: the one such area a source covers, 탈라하트,
// has monsters of Lv.290-294 for its ⬢630-700 tiers (Global wiki, in the research notes).
// Their experience and HP per monster follow the trend of the Authentic areas whose
// monsters are known (세르니움 to 오디움), fitted by level.
inline constexpr std::int64_t estimatedMonsterSpan = 4;

// --- The Force a character has on arrival at a level (the table's rows from 200).
// A character does the daily quest of every symbol region open to it once a day, from the
// day it reaches the region's level (resources/levelling/symbols.tsv), and spends these
// days at each level: the experience to the next level (research exp_table.tsv) over what
// about 3,600 full spawns of the level's grounds give a day (two hours of hunting with
// the usual bonuses). Each entry holds from its level up to the next entry's.
struct Pace {
    std::int64_t from;
    double daysPerLevel;
};
inline constexpr Pace arrivalPace[] = {
    {200, 0.2}, {215, 0.3}, {220, 0.5},  {225, 0.7},  {230, 0.8},  {240, 1.3},   {245, 1.7},   {250, 2.2},
    {260, 6.0}, {265, 7.0}, {270, 13.0}, {275, 26.0}, {280, 50.0}, {285, 140.0}, {290, 400.0},
};

} // namespace rules::judgement
