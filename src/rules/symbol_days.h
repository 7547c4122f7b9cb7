#pragma once

#include "rules/levelling_history.h"
#include "rules/nexon_replies.h"
#include "rules/symbol_ladder.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How many days of symbol daily quests a character needs for more Force: its symbols grown
// day by day at its own daily gain (measured from day-to-day snapshots of its symbols) or,
// until two days are known, at the daily amounts the game's quests give.
namespace rules {

// A character's symbols as one look-up found them, on a day.
struct SymbolSnapshot {
    Day day;
    std::vector<nexon::Symbol> symbols;
};

// The growth a day each region's symbol gains.
struct DailySymbolGain {
    std::map<std::string, double> perRegion;
    // Whether the figures are the character's own, from two snapshots a day or more apart;
    // false while they are the quests' daily amounts.
    bool measured = false;
    friend bool operator==(const DailySymbolGain &, const DailySymbolGain &) = default;
};

// The daily gain of each symbol region: measured between the latest snapshot and the
// earliest one from one to `measuredDays` days before it (a region missing from either
// takes its default), else `defaults` (the quests' daily amounts by region, as
// Arrival::dailyGrowth() reads them).
DailySymbolGain dailySymbolGain(const std::vector<SymbolSnapshot> &snapshots, const SymbolLadders &ladders,
                                const std::map<std::string, double> &defaults, int measuredDays = 7);

// The days of daily quests until the symbols of one Force (Arcane, or Authentic with the
// Grand Authentic ones) give `moreForce` more than now: each symbol grows by its region's
// daily gain and goes up a level whenever its growth reaches the need (the API's
// symbol_require_growth_count for the current level, the ladder's after it). 0 for no
// more Force; nothing when the symbols can never give that much (all at their highest
// level, or no daily gain), or not within ten years.
std::optional<int> daysToForce(const std::vector<nexon::Symbol> &symbols, bool arcane, std::int64_t moreForce,
                               const DailySymbolGain &gain, const SymbolLadders &ladders);

} // namespace rules
