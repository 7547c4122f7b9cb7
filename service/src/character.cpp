#include "character.h"

#include <nlohmann/json.hpp>

namespace {

const char *kindName(rules::ForceKind kind)
{
    return kind == rules::ForceKind::Arcane ? "arcane" : kind == rules::ForceKind::Authentic ? "authentic" : "none";
}

nlohmann::json place(const rules::Pick &pick)
{
    if (pick.outcome != rules::Pick::Outcome::Chosen)
        return nullptr;
    const rules::Ground &g = *pick.chosen.ground;
    return {{"region", g.region}, {"map", g.name}, {"need", g.need}, {"kind", kindName(g.force)}};
}

} // namespace

std::int64_t forceAtLevel(const Character &character)
{
    return rules::forceKindAt(character.level) == rules::ForceKind::Authentic ? character.authentic : character.arcane;
}

std::string encodeReply(const Character &character, const rules::Rules &rules)
{
    const rules::Forces forces{character.arcane, character.authentic};
    // Grounds by the character's Force from 200 to the table's last level, as the program
    // shows them; none outside.
    const bool picked = character.level >= rules::arcaneLevel && character.level <= rules::lastTableLevel;
    // Near-ties keep the region of the table's row, as the program's picks do.
    const auto pick = [&](rules::Kind kind) {
        return picked ? rules.picker().pick(character.level, kind, forces, rules.tableGround(character.level, kind))
                      : rules::Pick{};
    };
    const rules::Pick terrain = pick(rules::Kind::Terrain);
    const rules::Pick efficiency = pick(rules::Kind::Efficiency);
    // The Force below which no ground is named: where the character can enter none, what
    // the ground nearest to reach asks; else the least the two grounds named ask.
    std::int64_t minimum = 0;
    rules::ForceKind minimumKind = rules::forceKindAt(character.level);
    if (efficiency.outcome == rules::Pick::Outcome::ShortOfForce) {
        minimum = efficiency.chosen.ground->need;
        minimumKind = efficiency.chosen.ground->force;
    } else if (efficiency.outcome == rules::Pick::Outcome::Chosen && terrain.outcome == rules::Pick::Outcome::Chosen) {
        const rules::Ground &lower = terrain.chosen.ground->need < efficiency.chosen.ground->need
            ? *terrain.chosen.ground
            : *efficiency.chosen.ground;
        minimum = lower.need;
        minimumKind = lower.force;
    }
    const nlohmann::json body = {{"name", character.name},
                                 {"job", character.job},
                                 {"level", character.level},
                                 {"force", forceAtLevel(character)},
                                 {"arcane", character.arcane},
                                 {"authentic", character.authentic},
                                 {"power", character.power},
                                 {"minimum", minimum},
                                 {"minimum_kind", kindName(minimumKind)},
                                 {"terrain", place(terrain)},
                                 {"efficiency", place(efficiency)}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encodeError(std::string_view message)
{
    return nlohmann::json{{"error", std::string(message)}}.dump(-1, ' ', false,
                                                                nlohmann::json::error_handler_t::replace);
}

std::string encodeCached(const Character &character, std::int64_t fetchedAt)
{
    return nlohmann::json{{"name", character.name},   {"job", character.job},       {"level", character.level},
                          {"power", character.power}, {"arcane", character.arcane}, {"authentic", character.authentic},
                          {"fetched", fetchedAt}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::pair<Character, std::int64_t>> decodeCached(std::string_view text)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto str = [&](const char *k) { return j.contains(k) && j[k].is_string(); };
    const auto num = [&](const char *k) { return j.contains(k) && j[k].is_number_integer(); };
    // An entry from before the Arcane sum was kept has no "arcane": it reads as a miss.
    if (!str("name") || !str("job") || !num("level") || !num("power") || !num("arcane") || !num("authentic")
        || !num("fetched"))
        return std::nullopt;
    Character c{j["name"].get<std::string>(),   j["job"].get<std::string>(),     j["level"].get<std::int64_t>(),
                j["power"].get<std::int64_t>(), j["arcane"].get<std::int64_t>(), j["authentic"].get<std::int64_t>()};
    return std::make_pair(std::move(c), j["fetched"].get<std::int64_t>());
}
