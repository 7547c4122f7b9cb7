#include "rules/symbol_ladder.h"

namespace rules {

namespace {

// The ladder of a kind by its data files' name, from constant ladders or not.
template <typename Ladders> auto namedIn(Ladders &ladders, std::string_view kind) -> decltype(&ladders.arcane)
{
    if (kind == "arcane")
        return &ladders.arcane;
    if (kind == "authentic")
        return &ladders.authentic;
    if (kind == "grand_authentic")
        return &ladders.grandAuthentic;
    return nullptr;
}

} // namespace

std::int64_t SymbolLadder::growthTo(std::int64_t level) const
{
    std::int64_t sum = 0;
    for (std::int64_t l = 1; l < level && l <= highestLevel(); ++l)
        sum += steps[static_cast<std::size_t>(l - 1)].growthToNext;
    return sum;
}

std::int64_t SymbolLadder::levelAfter(double growth) const
{
    std::int64_t level = 1;
    double reached = 0;
    while (level < highestLevel()) {
        reached += static_cast<double>(steps[static_cast<std::size_t>(level - 1)].growthToNext);
        if (reached > growth)
            break;
        ++level;
    }
    return level;
}

const SymbolLadder &SymbolLadders::of(nexon::SymbolKind kind) const
{
    switch (kind) {
    case nexon::SymbolKind::Arcane:
        return arcane;
    case nexon::SymbolKind::Authentic:
        break;
    case nexon::SymbolKind::GrandAuthentic:
        return grandAuthentic;
    }
    return authentic;
}

SymbolLadder *SymbolLadders::named(std::string_view kind)
{
    return namedIn(*this, kind);
}

const SymbolLadder *SymbolLadders::named(std::string_view kind) const
{
    return namedIn(*this, kind);
}

} // namespace rules
