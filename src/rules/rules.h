#pragma once

#include "rules/arrival.h"
#include "rules/grounds.h"
#include "rules/multipliers.h"
#include "rules/picks.h"

#include <memory>
#include <optional>
#include <string>

namespace rules {

// The rules with their data: the grounds, the multipliers, the arrival Forces and the
// picks over them, loaded together from a resource directory. Movable; what it holds
// stays where it is.
class Rules {
public:
    // The data's files under a resource directory: the grounds, and the levelling tables.
    static constexpr const char *groundsFile = "Grounds.tsv";
    static constexpr const char *levellingDirectory = "levelling";

    // Grounds.tsv and levelling/ under `resources`; nothing, with error set, when any
    // file is missing or malformed.
    static std::optional<Rules> load(const std::string &resources, std::string *error = nullptr);
    // The grounds file and the levelling/ directory beside it.
    static std::optional<Rules> loadBeside(const std::string &groundsFile, std::string *error = nullptr);
    static Rules from(Grounds grounds, Multipliers multipliers, Arrival arrival);

    const Grounds &grounds() const { return *grounds_; }
    const Multipliers &multipliers() const { return *multipliers_; }
    const Arrival &arrival() const { return *arrival_; }
    const Picker &picker() const { return *picker_; }

    // The ground the built-in table names for a level and kind: the pick for a character
    // arriving at the level with the Force it typically has then, anchored on the
    // previous level's row (resources/Offline.tsv holds these, and ctest holds it to
    // them). Nothing outside the table's levels or where such a character can enter none.
    const Ground *tableGround(std::int64_t level, Kind kind) const;

private:
    Rules() = default;
    std::unique_ptr<const Grounds> grounds_;
    std::unique_ptr<const Multipliers> multipliers_;
    std::unique_ptr<const Arrival> arrival_;
    std::unique_ptr<const Picker> picker_;
    // tableGround() by kind, from the table's first level on.
    std::vector<const Ground *> table_[2];
};

} // namespace rules
