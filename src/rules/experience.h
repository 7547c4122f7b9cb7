#pragma once

#include "rules/levels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The game's experience table: what each level takes to reach the next, read from
// resources/levelling/exp_table.tsv. The API gives a character's experience within its
// level (character_exp) and the share of the level it is (character_exp_rate, three
// decimals); the table turns that into totals, which can be compared across a level-up.
namespace rules {

class ExperienceTable {
public:
    static constexpr const char *file = "exp_table.tsv";
    // The table's levels: 1 up to the one before the game's highest.
    static constexpr std::int64_t firstLevel = 1;
    static constexpr std::int64_t lastLevel = topLevel - 1;

    // The file's text: '#' comment lines, the header "level<TAB>exp_to_next", then one line a
    // level, every level from 1 to 299 once and in order, each need a whole number above 0.
    // Nothing, with error set, for anything else.
    static std::optional<ExperienceTable> parse(std::string_view text, std::string *error = nullptr);
    static std::optional<ExperienceTable> load(const std::string &path, std::string *error = nullptr);

    // The experience from `level` to the next; nothing outside 1-299.
    std::optional<std::int64_t> toNext(std::int64_t level) const;

    // The experience a character holds counted from level 1: every level below `level` in
    // full, plus `exp` within it. Nothing for a level outside 1-300 or an `exp` outside
    // the level (at 300 only 0 is).
    std::optional<std::int64_t> total(std::int64_t level, std::int64_t exp) const;

    // The level and the experience within it of a total; the highest level for a total
    // beyond it.
    struct Position {
        std::int64_t level = 0;
        std::int64_t exp = 0;
        friend bool operator==(const Position &, const Position &) = default;
    };
    Position positionOf(std::int64_t total) const;

    // The share of its level the experience is, in thousandths of a percent rounded to the
    // nearest (71325 for 71.32498 %), as the API's character_exp_rate writes it; nothing
    // when total() is nothing or at 300.
    std::optional<std::int64_t> rateThousandths(std::int64_t level, std::int64_t exp) const;

    // Whether the API's share agrees with the table: the table's share of `exp` at `level`
    // equals `apiThousandths` (a share exactly halfway between two thousandths may be
    // written either way).
    bool agrees(std::int64_t level, std::int64_t exp, std::int64_t apiThousandths) const;

private:
    ExperienceTable() = default;
    std::vector<std::int64_t> toNext_; // index level - 1
    std::vector<std::int64_t> below_; // index level - 1: the total of every level below it
};

} // namespace rules
