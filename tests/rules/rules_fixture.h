#pragma once

#include "rules/rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Data for the rules' tests: the shipped files, or a small set of grounds written here.
namespace rulestest {

inline const std::string resources = MAPLE_HUNT_SOURCE_DIR "/resources";

// The shipped rules, loaded once.
inline const rules::Rules &shipped()
{
    static const rules::Rules loaded = [] {
        std::string error;
        std::optional<rules::Rules> r = rules::Rules::load(resources, &error);
        if (!r)
            ADD_FAILURE() << error;
        return std::move(r.value());
    }();
    return loaded;
}

inline const char *const header
    = "map_id\tregion\tstreet\tmap\tentry\tforce\tneed\tmonsters\tspawns\tspawn_exp\tmean_hp"
      "\tfloors\tropes\twidth\tswim\tfly\troute\tstar_force";

// One line of a grounds file; monsters empty for an area whose monsters are unknown.
struct Line {
    std::int64_t id;
    const char *region;
    const char *name;
    std::int64_t entry;
    const char *force; // none, arcane, authentic
    std::int64_t need;
    std::vector<std::int64_t> monsters;
    std::int64_t spawnExp = 1'000'000;
    std::int64_t meanHp = 1'000'000;
    std::int64_t floors = 1;
    std::int64_t ropes = 0;
    std::int64_t spawns = 30;
    bool swim = false;
};

inline std::string text(std::initializer_list<Line> lines)
{
    std::string out = std::string("# test grounds\n") + header + "\n";
    for (const Line &l : lines) {
        std::string monsters;
        for (const std::int64_t m : l.monsters)
            monsters += (monsters.empty() ? "" : ",") + std::to_string(m);
        const bool known = !l.monsters.empty();
        out += std::to_string(l.id) + "\t" + l.region + "\t" + l.region + "\t" + l.name + "\t" + std::to_string(l.entry)
            + "\t" + l.force + "\t" + std::to_string(l.need) + "\t" + monsters + "\t" + std::to_string(l.spawns) + "\t"
            + (known ? std::to_string(l.spawnExp) : "") + "\t" + (known ? std::to_string(l.meanHp) : "") + "\t"
            + std::to_string(l.floors) + "\t" + std::to_string(l.ropes) + "\t1000\t" + (l.swim ? "1" : "0")
            + "\t0\t\t\n";
    }
    return out;
}

// Rules over the given grounds and the shipped multipliers and symbols.
inline rules::Rules over(std::initializer_list<Line> lines)
{
    std::string error;
    std::optional<rules::Grounds> grounds = rules::Grounds::parse(text(lines), &error);
    EXPECT_TRUE(grounds) << error;
    std::optional<rules::Multipliers> multipliers = rules::Multipliers::load(resources + "/levelling", &error);
    EXPECT_TRUE(multipliers) << error;
    std::optional<rules::Arrival> arrival = rules::Arrival::load(resources + "/levelling", &error);
    EXPECT_TRUE(arrival) << error;
    return rules::Rules::from(std::move(*grounds), std::move(*multipliers), std::move(*arrival));
}

} // namespace rulestest
