#pragma once

#include "rules/levels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// The Force a character typically has on arriving at a level, which the table's rows are
// picked for: the symbols of every region open to it, each grown by its daily quest from
// the day its region opened, at the pace of judgement::arrivalPace.
//
// Read from resources/levelling/: symbols.tsv (kind, region, opens_at, daily_growth) and
// symbol_force.tsv (kind, level, force, growth_to_next, growth_from_lv1_to_this_level; the
// research notes' table of each symbol level's Force and the growth it takes).
class Arrival {
public:
    static constexpr const char *symbolsFile = "symbols.tsv";
    static constexpr const char *symbolLevelsFile = "symbol_force.tsv";

    static std::optional<Arrival> parse(std::string_view symbols, std::string_view symbolLevels,
                                        std::string *error = nullptr);
    static std::optional<Arrival> load(const std::string &directory, std::string *error = nullptr);

    // One symbol as a character of the level has it.
    struct Symbol {
        ForceKind force = ForceKind::None;
        std::string region;
        std::int64_t level = 0; // the symbol's level
        std::int64_t forceGiven = 0;
    };
    // The symbols of a character arriving at `level`, in the file's order.
    std::vector<Symbol> symbolsAt(std::int64_t level) const;
    // Their Forces: Arcane and Authentic summed (0 below 200).
    Forces at(std::int64_t level) const;

    // The days spent levelling from level `from` to level `to`.
    static double daysBetween(std::int64_t from, std::int64_t to);

private:
    Arrival() = default;
    struct Region {
        ForceKind force = ForceKind::None;
        std::string kind; // the symbol_force.tsv kind its levels come from
        std::string region;
        std::int64_t opensAt = 0;
        std::int64_t dailyGrowth = 0;
    };
    struct Step {
        std::string kind;
        std::int64_t level = 0;
        std::int64_t force = 0;
        std::int64_t growthToReach = 0; // from level 1
    };
    static bool readStep(const std::vector<std::string_view> &fields, Step &step);
    static bool readRegion(const std::vector<std::string_view> &fields, Region &region);
    std::vector<Region> regions_;
    std::vector<Step> steps_; // by kind, ascending level
};

} // namespace rules
