#pragma once

#include "rules/ground.h"
#include "rules/grounds.h"
#include "rules/levels.h"
#include "rules/multipliers.h"

#include <cstdint>

namespace rules {

// How a ground pays a character: the one scoring every pick uses.
struct Score {
    double experience = 0; // the level-gap experience multiplier, over the ground's monsters
    double damage = 0; // level-gap and Force damage, as a share of equal level at exactly the need
    double speed = 0; // the share of the respawn's pace the character clears the map at
    double travel = 1; // how much longer than a flat map a sweep takes
    double effort = 0; // floors, ropes and width, for 편한 지형
    // Estimated experience an hour, in base experience of full spawns: the spawn's base
    // experience × experience × speed / travel. Comparable across grounds, not a figure
    // for the player.
    double perHour = 0;
};

// Scores a ground for a character of a level with some Force (judgement.h says what is
// judgement in it):
//
//   experience = mean over the ground's monsters of the level-gap experience multiplier
//   damage     = mean over them of the level-gap damage multiplier (over its value at equal
//                level) × the Force damage multiplier of the character's Force against the need
//   speed      = min(1, damage / toughness / respawnBoundDamage), toughness being how much
//                more HP the monsters have than usual for their level
//   travel     = 1 + travelPerFloor × (floors − 1) + travelPerRope × ropes
//   perHour    = spawn experience × experience × speed / travel
//
// 편한 지형 values a ground at perHour / (1 + effortWeight × effort), where effort =
// floors − 1 + effortPerRope × ropes + effortPerThousandPixels × width / 1000, and only
// when it pays at least terrainFairShare of the best perHour the character can have at
// the level and is no swimming or flying map.
class Scoring {
public:
    Scoring(const Grounds &grounds, const Multipliers &multipliers)
        : grounds_(grounds)
        , multipliers_(multipliers)
    {
    }

    // Whether a character of the level may be sent to the ground at all: it is open at the
    // level and its monsters average no more than judgement's window above or below.
    bool candidate(const Ground &ground, std::int64_t level) const;

    // The ground for a character of the level with `have` of the Force the ground asks for
    // (ignored where it asks for none).
    Score score(const Ground &ground, std::int64_t level, std::int64_t have) const;

    // The ground's worth for the kind of advice; bestPerHour is the most any ground the
    // character can enter at the level pays. 0 for a ground unfit for 편한 지형.
    static double value(Kind kind, const Ground &ground, const Score &score, double bestPerHour);

    const Grounds &grounds() const { return grounds_; }

private:
    const Grounds &grounds_;
    const Multipliers &multipliers_;
};

} // namespace rules
