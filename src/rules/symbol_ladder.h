#pragma once

#include "rules/nexon_replies.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace rules {

// The levels of one kind of symbol: the Force each level gives and the growth it takes to
// the next (0 at the highest level). Read from resources/levelling/symbol_force.tsv with
// the arrival Forces (Arrival::ladders()).
struct SymbolLadder {
    struct Step {
        std::int64_t force = 0;
        std::int64_t growthToNext = 0;
    };
    std::vector<Step> steps; // index level - 1
    std::int64_t highestLevel() const { return static_cast<std::int64_t>(steps.size()); }
    // The growth from level 1 to `level` (the growth held within it not counted).
    std::int64_t growthTo(std::int64_t level) const;
    // The level a symbol grown by `growth` from level 1 stands at (1 for none, the
    // highest level for more than it takes).
    std::int64_t levelAfter(double growth) const;
};

// The three kinds' ladders: Arcane, Authentic and Grand Authentic (탈라하트 and later).
struct SymbolLadders {
    SymbolLadder arcane;
    SymbolLadder authentic;
    SymbolLadder grandAuthentic;
    const SymbolLadder &of(nexon::SymbolKind kind) const;
    // By the data files' name of the kind ("arcane", "authentic", "grand_authentic");
    // nothing for another name.
    SymbolLadder *named(std::string_view kind);
    const SymbolLadder *named(std::string_view kind) const;
};

} // namespace rules
