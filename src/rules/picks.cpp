/*
 * Ranks the grounds a character can enter and turns that ranking into a pick, up to two
 * alternatives and a step that comes next. Missing Forces are filled in first by assumed();
 * enterable() then filters, scores, values and sorts, and pick() and next() work on its result.
 * Nothing is kept between calls, so next() scores the grounds afresh and runs pick() once for each
 * later level it tries. Results hold pointers to Ground entries and are good only while those
 * live.
 */
#include "rules/picks.h"

#include "rules/judgement.h"

#include <algorithm>

namespace rules {

namespace {

std::int64_t haveOf(const Forces &forces, const Ground &ground)
{
    return forces.of(ground.force).value_or(0);
}

bool meets(const Forces &forces, const Ground &ground)
{
    return ground.force == ForceKind::None || haveOf(forces, ground) >= ground.need;
}

// The better of two options: the higher value, then the more experience an hour, then
// the lower map id (so that equal grounds always pick alike).
bool better(const Option &a, const Option &b)
{
    if (a.value != b.value)
        return a.value > b.value;
    if (a.score.perHour != b.score.perHour)
        return a.score.perHour > b.score.perHour;
    return a.ground->id < b.ground->id;
}

double bestPerHour(const std::vector<Option> &options)
{
    double best = 0;
    for (const Option &o : options)
        best = std::max(best, o.score.perHour);
    return best;
}

} // namespace

Forces Picker::assumed(std::int64_t level, const Forces &known) const
{
    const Forces typical = arrival_.at(level);
    return Forces{known.arcane ? known.arcane : typical.arcane, known.authentic ? known.authentic : typical.authentic};
}

std::vector<Option> Picker::options(std::int64_t level, Kind kind, const Forces &known) const
{
    return enterable(level, kind, assumed(level, known));
}

std::vector<Option> Picker::enterable(std::int64_t level, Kind kind, const Forces &forces) const
{
    std::vector<Option> out;
    for (const Ground &g : scoring_.grounds().all()) {
        // candidate() turns away grounds without monsters, so front() and back() below have
        // something to read. The value stays 0 until the best rate of the filtered list is known.
        if (scoring_.candidate(g, level) && meets(forces, g))
            out.push_back(Option{&g, scoring_.score(g, level, haveOf(forces, g)), 0});
    }
    // Monsters all far above the character only where nothing closer is open.
    const auto close = [&](const Option &o) {
        // Reads front() as the lowest monster level and back() as the highest, so the list must be
        // ascending. If closeMonsters were 5, monsters from 203 to 210 would be close at level
        // 200: 3 <= 5 and -10 <= 5.
        return double(o.ground->monsters.front() - level) <= double(judgement::closeMonsters)
            && double(level - o.ground->monsters.back()) <= double(judgement::closeMonsters);
    };
    const auto farAbove
        = [&](const Option &o) { return o.ground->monsters.front() - level > judgement::closeMonsters; };
    // A close ground is never farAbove, so this cannot empty the list: an empty result means that
    // no candidate's need is met.
    if (std::any_of(out.begin(), out.end(), close))
        out.erase(std::remove_if(out.begin(), out.end(), farAbove), out.end());
    // Taken after the erasing, so that a ground left out does not raise the share 편한 지형 asks for.
    const double best = bestPerHour(out);
    bool anyFit = false;
    for (Option &o : out) {
        o.value = Scoring::value(kind, *o.ground, o.score, best);
        anyFit = anyFit || o.value > 0;
    }
    // Where no ground suits 편한 지형 (all of them swimming, say), the experience decides.
    if (!anyFit) {
        for (Option &o : out)
            o.value = o.score.perHour;
    }
    std::sort(out.begin(), out.end(), better);
    return out;
}

Pick Picker::pick(std::int64_t level, Kind kind, const Forces &known, const Ground *anchor) const
{
    Pick out;
    const Forces forces = assumed(level, known);
    const std::vector<Option> options = enterable(level, kind, forces);
    if (options.empty()) {
        // Short of every candidate: the one nearest to reach, scored at its need.
        const Option *nearest = nullptr;
        std::vector<Option> short_;
        for (const Ground &g : scoring_.grounds().all()) {
            if (scoring_.candidate(g, level))
                short_.push_back(Option{&g, scoring_.score(g, level, g.need), 0});
        }
        if (short_.empty())
            return out;
        for (Option &o : short_)
            o.value = o.score.perHour;
        for (const Option &o : short_) {
            const std::int64_t gap = o.ground->need - haveOf(forces, *o.ground);
            // The 0 is not compared: without a nearest one the first test below already decides.
            // Arcane and Authentic gaps are weighed point for point, so 10 Authentic short beats
            // 30 Arcane short.
            const std::int64_t nearestGap = nearest ? nearest->ground->need - haveOf(forces, *nearest->ground) : 0;
            if (!nearest || gap < nearestGap || (gap == nearestGap && better(o, *nearest)))
                nearest = &o;
        }
        out.outcome = Pick::Outcome::ShortOfForce;
        out.chosen = *nearest;
        out.shortBy = nearest->ground->need - haveOf(forces, *nearest->ground);
        return out;
    }

    const Option *chosen = &options.front();
    if (anchor) {
        const Option *regionBest = nullptr;
        const Option *anchorOption = nullptr;
        for (const Option &o : options) {
            // The list is sorted best first, so the first hit is the region's best.
            if (o.ground->region == anchor->region && !regionBest)
                regionBest = &o;
            if (o.ground->id == anchor->id)
                anchorOption = &o;
        }
        if (regionBest && regionBest->value > 0 && regionBest->value * (1 + judgement::regionMargin) >= chosen->value)
            chosen = regionBest;
        // chosen may be the region's best by now, so the two margins compound. With both at 0.1, a
        // top of 100, a region best of 92 and an anchor of 85, 101.2 >= 100 keeps the region and
        // 93.5 >= 92 the anchor.
        if (anchorOption && anchorOption->value > 0
            && anchorOption->value * (1 + judgement::mapMargin) >= chosen->value)
            chosen = anchorOption;
    }
    out.outcome = Pick::Outcome::Chosen;
    out.chosen = *chosen;
    for (const Option &o : options) {
        if (out.alternatives.size() == 2)
            break;
        // Compares addresses, as chosen points into options. After an anchor won, the first
        // alternative can be worth more than the chosen ground.
        if (&o != chosen && o.value > 0)
            out.alternatives.push_back(o);
    }
    return out;
}

std::optional<Next> Picker::next(std::int64_t level, Kind kind, const Forces &known, const Pick &current) const
{
    if (current.outcome != Pick::Outcome::Chosen)
        return std::nullopt;
    const Forces forces = assumed(level, known);
    const std::vector<Option> options = enterable(level, kind, forces);
    const double best = bestPerHour(options);
    // A better ground at this level, for the least more Force.
    std::optional<Next> found;
    double foundValue = 0;
    for (const Ground &g : scoring_.grounds().all()) {
        if (!scoring_.candidate(g, level) || meets(forces, g))
            continue;
        const Score s = scoring_.score(g, level, g.need);
        const double value = Scoring::value(kind, g, s, std::max(best, s.perHour));
        if (value <= current.chosen.value * (1 + judgement::mapMargin))
            continue;
        const std::int64_t more = g.need - haveOf(forces, g);
        if (!found || more < found->moreForce || (more == found->moreForce && value > foundValue)) {
            found = Next{&g, level, more};
            foundValue = value;
        }
    }
    if (found)
        return found;
    // More Force would not help: where the picks go next as the character levels.
    for (std::int64_t later = level + 1; later <= lastTableLevel; ++later) {
        // Passes `known`, not `forces`, so that an unknown Force is assumed anew for the later
        // level while a known one stays put. Levels that end short of Force are passed over.
        const Pick there = pick(later, kind, known, current.chosen.ground);
        if (there.outcome == Pick::Outcome::Chosen && there.chosen.ground->id != current.chosen.ground->id)
            return Next{there.chosen.ground, later, 0};
    }
    return std::nullopt;
}

} // namespace rules
