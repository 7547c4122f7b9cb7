#pragma once

#include "rules/ground.h"
#include "rules/levels.h"
#include "rules/rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The hunting-ground table (resources/Offline.tsv) as the rules pick it
// (rules::Rules::tableGround): for every level from the first to the last the table
// advises and each kind, the ground a character arriving at the level with the Force it
// typically has then (below 200: none) is sent to, each level anchored on the previous.
namespace table {

struct Row {
    std::int64_t level = 0;
    rules::Kind kind = rules::Kind::Efficiency;
    const rules::Ground *ground = nullptr;
};

// Every row; nothing, with error set, when some level has no ground such a character can enter.
std::optional<std::vector<Row>> build(const rules::Rules &rules, std::string *error = nullptr);

// The row's note as the card shows it: the Star Force it asks for, how to get there, the
// monsters' levels, or, where those are estimated, the entry level.
std::string note(const rules::Ground &ground);

// The table file's text: "level kind region name note force" a line, tab-separated.
std::string text(const std::vector<Row> &rows);

} // namespace table
