// Feeds arbitrary bytes to the grounds file reader (src/rules). A refused file must say
// why; an accepted one must cover a run of levels each with a ground open, and its picks
// must keep their promises at every covered level for Forces around each need: a chosen
// ground the character meets, terrain no harder than efficiency, "not enough Force" only
// below the lowest need, and no ground outside the covered levels.

#include "rules/tiers.h"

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
    const std::optional<rules::Tiers> parsed = rules::Tiers::parse(text, &error);
    if (!parsed) {
        require(!error.empty(), "a refused file without a reason");
        return 0;
    }
    const rules::Tiers &g = *parsed;
    require(g.firstLevel() >= 1 && g.firstLevel() <= g.lastLevel() && g.lastLevel() <= 300, "impossible levels");
    require(g.pick(g.firstLevel() - 1, rules::Kind::Efficiency, 1'000'000).outcome
                == rules::TierPick::Outcome::NoGrounds,
            "a ground below the covered levels");
    require(g.pick(g.lastLevel() + 1, rules::Kind::Terrain, 1'000'000).outcome == rules::TierPick::Outcome::NoGrounds,
            "a ground above the covered levels");
    for (std::int64_t level = g.firstLevel(); level <= g.lastLevel(); ++level) {
        const std::vector<rules::Tier> open = g.openAt(level);
        require(!open.empty() && open.front().force == g.minimum(level), "a covered level without its lowest ground");
        for (const rules::Tier &ground : open) {
            for (const std::int64_t force : {ground.force - 1, ground.force, ground.force + 1}) {
                const rules::TierPick efficiency = g.pick(level, rules::Kind::Efficiency, force);
                const rules::TierPick terrain = g.pick(level, rules::Kind::Terrain, force);
                if (force < g.minimum(level)) {
                    require(efficiency.outcome == rules::TierPick::Outcome::ShortOfForce
                                && terrain.outcome == rules::TierPick::Outcome::ShortOfForce
                                && efficiency.ground.force == g.minimum(level),
                            "short of Force but not told so");
                    continue;
                }
                require(efficiency.outcome == rules::TierPick::Outcome::Chosen
                            && terrain.outcome == rules::TierPick::Outcome::Chosen,
                        "a Force that meets a ground got none");
                require(efficiency.ground.force <= force, "an efficiency ground the character does not meet");
                require(terrain.ground.force <= efficiency.ground.force, "terrain harder than efficiency");
            }
        }
    }
    return 0;
}
