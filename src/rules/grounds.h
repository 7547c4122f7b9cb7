#pragma once

#include "rules/ground.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// The hunting grounds of the game, read from the generated data file
// (resources/Grounds.tsv, written by tools/table/build_grounds.py from the game data).
//
// The file: comment lines starting with '#', then the header line naming the columns
// (map_id region street map entry force need monsters spawns spawn_exp mean_hp floors
// ropes width swim fly route star_force), then one ground a line, tab-separated. force is
// none, arcane or authentic; monsters a comma-separated list of levels, empty where the
// game data hold none; spawn_exp and mean_hp empty where unknown. A file without that
// header (an older format) is refused.
//
// Where a ground comes without monsters, its monsters and their experience and HP are
// estimated (judgement.h) and the ground says so (`estimated`).
class Grounds {
public:
    static std::optional<Grounds> parse(std::string_view text, std::string *error = nullptr);
    static std::optional<Grounds> load(const std::string &path, std::string *error = nullptr);

    // Every ground, in the file's order.
    const std::vector<Ground> &all() const { return grounds_; }
    // The ground of that region and name (the pair is unique), or nothing.
    const Ground *find(std::string_view region, std::string_view name) const;

    // How much tougher than usual for their level the ground's monsters are: their mean
    // HP over the median of the grounds asking for the same kind of Force whose monsters
    // average within two levels of theirs (1 where fewer than three compare, and for
    // estimated grounds).
    double toughness(const Ground &ground) const;

private:
    Grounds() = default;
    void estimateMissingMonsters();
    void measureToughness();

    std::vector<Ground> grounds_;
    std::map<std::string, std::size_t, std::less<>> byName_; // region, a tab, the name
    std::map<std::int64_t, double> toughness_; // by map id
};

} // namespace rules
