#pragma once

#include "rules/rules.h"

#include <gtest/gtest.h>

// The rules over the program's shipped data (resources/Grounds.tsv and levelling/), which
// the service reads too.
inline const rules::Rules &shippedRules()
{
    static const rules::Rules loaded = [] {
        std::string error;
        std::optional<rules::Rules> r = rules::Rules::loadBeside(MAPLE_SERVICE_GROUNDS, &error);
        if (!r)
            ADD_FAILURE() << error;
        return std::move(r.value());
    }();
    return loaded;
}

// The reply's member for a pick: {region, map, need, kind}, or null.
inline nlohmann::json placeOf(const rules::Pick &pick)
{
    if (pick.outcome != rules::Pick::Outcome::Chosen)
        return nullptr;
    const rules::Ground &g = *pick.chosen.ground;
    const char *kind = g.force == rules::ForceKind::Arcane ? "arcane"
        : g.force == rules::ForceKind::Authentic           ? "authentic"
                                                           : "none";
    return {{"region", g.region}, {"map", g.name}, {"need", g.need}, {"kind", kind}};
}

// The pick the service names for a character: anchored on the table's row, as the
// program's own picks are.
inline rules::Pick servicePick(std::int64_t level, rules::Kind kind, const rules::Forces &forces)
{
    return shippedRules().picker().pick(level, kind, forces, shippedRules().tableGround(level, kind));
}
