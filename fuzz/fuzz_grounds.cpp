// Feeds arbitrary bytes to the grounds file reader (src/rules). A refused file must say
// why; an accepted one must hold grounds that are whole (a region and a name each, found
// again by them, monsters for every ground, estimated or not, within the game's levels,
// and a need exactly where a Force is asked for) with a toughness that is a real number.

#include "rules/grounds.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_grounds: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string error;
    const std::optional<rules::Grounds> parsed = rules::Grounds::parse(text, &error);
    if (!parsed) {
        require(!error.empty(), "a refused file without a reason");
        return 0;
    }
    require(!parsed->all().empty(), "an accepted file without grounds");
    for (const rules::Ground &g : parsed->all()) {
        require(!g.region.empty() && !g.name.empty(), "a ground without a region or a name");
        require(parsed->find(g.region, g.name) == &g, "a ground not found again by its region and name");
        require(!g.monsters.empty(), "a ground without monsters");
        for (const std::int64_t level : g.monsters)
            require(rules::isLevel(level), "a monster level outside the game's");
        require((g.force == rules::ForceKind::None) == (g.need == 0), "a need that does not go with the Force");
        require(g.spawns >= 1 && g.spawnExp >= 0 && g.meanHp >= 0, "spawn figures below zero");
        const double toughness = parsed->toughness(g);
        require(std::isfinite(toughness) && toughness > 0, "a toughness that is no positive number");
    }
    return 0;
}
