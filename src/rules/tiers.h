#pragma once

#include "rules/levels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hunting grounds open from level 200 on, each with the Arcane or Authentic Force it
// requires, and the one set of rules that picks a ground for a level, a kind and a
// character's Force. Plain C++20: the desktop program and maple-hunt-service both link it,
// so the two always pick alike. The data is generated from the game's own field facts by
// the table generator (resources/Tiers.tsv).
namespace rules {

// Which Force a level is measured in: Arcane below 260, Authentic from 260.
enum class ForceType { Arcane, Authentic };

struct Tier {
    std::string region;
    std::string map;
    std::int64_t force = 0; // the Force the ground requires, of the level's ForceType
};

// The answer for one level, kind and Force.
struct TierPick {
    enum class Outcome {
        Chosen, // `ground` is the best ground of the kind that the character meets
        ShortOfForce, // the Force is below every ground open at the level; `ground` is the
                      // lowest of them, with its need
        NoGrounds, // the level is outside the grounds' levels
    };
    Outcome outcome = Outcome::NoGrounds;
    Tier ground;
};

// The file's text: tab-separated lines, '#' starts a comment line.
//
//   ground  <level> <Force> <region> <map>   a ground open at the level
//   terrain <level> <Force> <region> <map>   a 편한 지형 candidate at the level, easiest first;
//                                            its Force is that of a ground open at the level
//
// The covered levels run from the lowest level named to the highest (within 1-300), each
// with at least one ground line.
class Tiers {
public:
    // Reads the generated file's text. Nothing, with error set, when a line is malformed,
    // a level in the covered range has no ground open, or the levels have a gap.
    static std::optional<Tiers> parse(std::string_view text, std::string *error = nullptr);
    static std::optional<Tiers> load(const std::string &path, std::string *error = nullptr);

    std::int64_t firstLevel() const;
    std::int64_t lastLevel() const;
    bool covers(std::int64_t level) const;

    static ForceType forceTypeAt(std::int64_t level);

    // Every ground open at the level, by ascending Force; empty outside the covered levels.
    std::vector<Tier> openAt(std::int64_t level) const;

    // The lowest Force of a ground open at the level (0 outside the covered levels).
    std::int64_t minimum(std::int64_t level) const;

    // The ground for a character of `level` with `force` (of the level's ForceType).
    //
    // Efficiency: the ground open at the level with the highest Force the character meets
    // (of equal Forces, the one listed first). Terrain: the first candidate of the level
    // whose Force the character meets and which is no harder than the efficiency ground;
    // when none is, the ground open at the level with the next lower Force than the
    // efficiency ground; when there is none, the efficiency ground itself. Below the
    // lowest Force open at the level: ShortOfForce with that lowest ground, for both kinds.
    TierPick pick(std::int64_t level, Kind kind, std::int64_t force) const;

private:
    Tiers() = default;
    // Value-like storage (copyable, movable), one entry per covered level.
    std::vector<std::vector<Tier>> open_; // index level - first_, ascending Force
    std::vector<std::vector<Tier>> terrain_; // the 편한 지형 candidates of each level
    std::int64_t first_ = 0;
};

} // namespace rules
