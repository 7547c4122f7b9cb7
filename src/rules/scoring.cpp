/*
 * Decides which grounds suit a level and estimates what each pays. candidate() is the gate,
 * score() turns level gaps, Force and layout into perHour and effort, and value() makes one figure
 * to rank by, needing the best perHour of the grounds compared.
 */
#include "rules/scoring.h"

#include "rules/judgement.h"

#include <algorithm>

namespace rules {

bool Scoring::candidate(const Ground &ground, std::int64_t level) const
{
    if (!ground.opensAt(level) || ground.monsters.empty())
        return false;
    const double above = ground.meanMonsterLevel() - double(level);
    return above <= double(judgement::monstersAboveAtMost) && -above <= double(judgement::monstersBelowAtMost);
}

Score Scoring::score(const Ground &ground, std::int64_t level, std::int64_t have) const
{
    Score s;
    if (ground.monsters.empty())
        return s;
    // Dividing by this makes an equal level count as 1, the scale respawnBoundDamage is measured
    // in.
    const double even = multipliers_.levelGapDamage(0);
    double experience = 0, gapDamage = 0;
    for (const std::int64_t monster : ground.monsters) {
        experience += multipliers_.experience(level - monster);
        gapDamage += multipliers_.levelGapDamage(level - monster) / even;
    }
    const double count = double(ground.monsters.size());
    s.experience = experience / count;
    s.damage = gapDamage / count * multipliers_.forceDamage(ground.force, have, ground.need);
    // The floor keeps the division below from a toughness of 0.
    const double toughness = std::max(grounds_.toughness(ground), 1e-6);
    // If respawnBoundDamage were 0.5, damage 0.8 against toughness 2 would give 0.8 of the pace,
    // and damage 1 or more the full pace.
    s.speed = std::min(1.0, s.damage / toughness / judgement::respawnBoundDamage);
    s.travel
        = 1 + judgement::travelPerFloor * double(ground.floors - 1) + judgement::travelPerRope * double(ground.ropes);
    s.effort = double(ground.floors - 1) + judgement::effortPerRope * double(ground.ropes)
        + judgement::effortPerThousandPixels * double(ground.width) / 1000.0;
    s.perHour = double(ground.spawnExp) * s.experience * s.speed / s.travel;
    return s;
}

double Scoring::value(Kind kind, const Ground &ground, const Score &score, double bestPerHour)
{
    if (kind == Kind::Efficiency)
        return score.perHour;
    if (ground.swim || ground.fly || score.perHour < judgement::terrainFairShare * bestPerHour)
        return 0;
    return score.perHour / (1 + judgement::effortWeight * score.effort);
}

} // namespace rules
