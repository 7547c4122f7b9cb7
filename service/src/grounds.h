#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One hunting ground as a reply names it.
struct Ground {
    std::string region;
    std::string map;
    std::int64_t need = 0; // the Authentic Force it requires
};

// What the service recommends for one character.
struct Recommendation {
    std::int64_t minimum = 0; // the lowest Force any ground open at the level requires
    std::optional<Ground> terrain; // an easier ground
    std::optional<Ground> efficiency; // the strongest ground the character can enter
};

// The grounds of levels 260 to 289 (service/data/grounds.tsv, generated from the game
// facts) and the choice among them.
class Grounds {
public:
    static constexpr std::int64_t firstLevel = 260;
    static constexpr std::int64_t lastLevel = 289;

    // Reads the generated file's text; nothing with error set when a line is malformed,
    // a level of 260-289 lacks its terrain ground or no tier is open at 260.
    static std::optional<Grounds> parse(const std::string &text, std::string *error = nullptr);
    static std::optional<Grounds> load(const std::string &path, std::string *error = nullptr);

    // For a character of level 260-289 with Authentic Force `force`: efficiency is the
    // strongest tier open at the level whose Force the character meets; terrain is the
    // table's 편한 지형 ground when the character meets its Force and it is no harder
    // than efficiency, else the next lower tier open at the level, else efficiency's
    // ground; minimum is the lowest Force of a tier open at the level. Short of the
    // minimum, no places. Outside 260-289: no places and the minimum of level 260.
    Recommendation recommend(std::int64_t level, std::int64_t force) const;

private:
    struct Tier {
        std::int64_t entry = 0;
        Ground ground;
    };
    std::vector<Tier> tiers_; // by ascending Force
    std::vector<Ground> terrain_; // index level - firstLevel
};
