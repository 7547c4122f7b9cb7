/*
 * Estimates how fast symbols grow and how many days of that growth give a wanted amount of Force.
 * dailySymbolGain() compares two snapshots and lays the measured rates over the defaults;
 * daysToForce() takes such rates and plays the days one by one, levelling symbols along their
 * ladders. Both read a ladder by level, so a symbol whose level lies outside it is dropped first.
 */
#include "rules/symbol_days.h"

#include <algorithm>

namespace rules {

namespace {

using nexon::Symbol;
using nexon::SymbolKind;

// The growth a symbol holds counted from level 1; nothing without its level.
std::optional<double> grownFromFirst(const Symbol &symbol, const SymbolLadders &ladders)
{
    const SymbolLadder &ladder = ladders.of(symbol.kind);
    if (!symbol.level || *symbol.level < 1 || *symbol.level > ladder.highestLevel())
        return std::nullopt;
    // Counting from level 1 keeps a gain right across a level-up, where the held growth alone
    // would fall.
    return static_cast<double>(ladder.growthTo(*symbol.level) + symbol.growth.value_or(0));
}

const Symbol *findRegion(const SymbolSnapshot &snapshot, const std::string &region)
{
    for (const Symbol &symbol : snapshot.symbols) {
        if (symbol.region == region)
            return &symbol;
    }
    return nullptr;
}

bool counts(const Symbol &symbol, bool arcane)
{
    return (symbol.kind == SymbolKind::Arcane) == arcane;
}

// The daily gain of a symbol's region: its own entry, else one whose name holds the
// region's or is held in it (the API's symbol names and the quests' region names are
// spelled by different hands: "아르크스" and "호텔 아르크스").
double dailyOf(const DailySymbolGain &gain, const std::string &region)
{
    if (const auto found = gain.perRegion.find(region); found != gain.perRegion.end())
        return found->second;
    // An empty text is found in any name, so without this such a symbol would take the first
    // entry's gain.
    if (region.empty())
        return 0.0;
    for (const auto &[name, daily] : gain.perRegion) {
        if (name.find(region) != std::string::npos || region.find(name) != std::string::npos)
            return daily;
    }
    return 0.0;
}

// Ten years of daily quests: a figure beyond says only "not in any time that matters".
constexpr int mostDays = 3660;

} // namespace

DailySymbolGain dailySymbolGain(const std::vector<SymbolSnapshot> &snapshots, const SymbolLadders &ladders,
                                const std::map<std::string, double> &defaults, int measuredDays)
{
    DailySymbolGain out;
    out.perRegion = defaults;
    if (snapshots.empty())
        return out;
    const auto latest
        = std::max_element(snapshots.begin(), snapshots.end(),
                           [](const SymbolSnapshot &a, const SymbolSnapshot &b) { return a.day < b.day; });
    const SymbolSnapshot *earliest = nullptr;
    for (const SymbolSnapshot &snapshot : snapshots) {
        const auto apart = (latest->day - snapshot.day).count();
        // Leaves out the latest day itself, so the division by `apart` never meets 0. With days 0,
        // 10 and 25 and measuredDays 20, day 0 is 25 back and too old, so day 10 is used, 15 days
        // apart.
        if (apart >= 1 && apart <= measuredDays && (!earliest || snapshot.day < earliest->day))
            earliest = &snapshot;
    }
    if (!earliest)
        return out;
    const auto apart = static_cast<double>((latest->day - earliest->day).count());
    for (const Symbol &now : latest->symbols) {
        const Symbol *before = findRegion(*earliest, now.region);
        if (!before || before->kind != now.kind)
            continue;
        const std::optional<double> grownNow = grownFromFirst(now, ladders);
        const std::optional<double> grownBefore = grownFromFirst(*before, ladders);
        if (!grownNow || !grownBefore)
            continue;
        // Growth from 100 to 250 over 15 days is 10 a day. A fall counts as 0, and a measured 0
        // replaces the default too.
        out.perRegion[now.region] = std::max(0.0, (*grownNow - *grownBefore) / apart);
        out.measured = true;
    }
    return out;
}

std::optional<int> daysToForce(const std::vector<Symbol> &symbols, bool arcane, std::int64_t moreForce,
                               const DailySymbolGain &gain, const SymbolLadders &ladders)
{
    if (moreForce <= 0)
        return 0;
    // Each growing symbol: its level, the growth held toward the next and the need of
    // the current level.
    struct Growing {
        const SymbolLadder *ladder;
        std::int64_t level;
        double growth;
        double need;
        double daily;
    };
    std::vector<Growing> growing;
    for (const Symbol &symbol : symbols) {
        if (!counts(symbol, arcane) || !symbol.level)
            continue;
        const SymbolLadder &ladder = ladders.of(symbol.kind);
        const double daily = dailyOf(gain, symbol.region);
        if (*symbol.level < 1 || *symbol.level >= ladder.highestLevel() || !(daily > 0))
            continue;
        const auto &step = ladder.steps[static_cast<std::size_t>(*symbol.level - 1)];
        // The reply's own need counts for the current level; after a level-up the ladder's is
        // used.
        const double need = static_cast<double>(symbol.growthNeeded.value_or(step.growthToNext));
        growing.push_back({&ladder, *symbol.level, static_cast<double>(symbol.growth.value_or(0)), need, daily});
    }
    std::int64_t added = 0;
    for (int day = 1; day <= mostDays && !growing.empty(); ++day) {
        for (auto it = growing.begin(); it != growing.end();) {
            it->growth += it->daily;
            // Runs more than once when a day's gain covers several levels, and growth left over
            // carries on: 9 held plus 5 against a need of 12 levels up with 2 left. The level test
            // keeps steps[level] within the ladder.
            while (it->level < it->ladder->highestLevel() && it->growth >= it->need) {
                const auto &from = it->ladder->steps[static_cast<std::size_t>(it->level - 1)];
                const auto &to = it->ladder->steps[static_cast<std::size_t>(it->level)];
                it->growth -= it->need;
                added += to.force - from.force;
                ++it->level;
                it->need = static_cast<double>(to.growthToNext);
            }
            if (it->level >= it->ladder->highestLevel())
                it = growing.erase(it);
            else
                ++it;
        }
        // Tested after all symbols have had their day, so a symbol erased today still counts
        // through `added`.
        if (added >= moreForce)
            return day;
    }
    // Reached when the symbols top out short of moreForce, when none can grow, or after mostDays.
    return std::nullopt;
}

} // namespace rules
