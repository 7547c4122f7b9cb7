#include "character.h"

#include <nlohmann/json.hpp>

namespace {

nlohmann::json place(const rules::TierPick &pick)
{
    if (pick.outcome != rules::TierPick::Outcome::Chosen)
        return nullptr;
    return {{"region", pick.ground.region}, {"map", pick.ground.map}, {"need", pick.ground.force}};
}

} // namespace

std::int64_t forceAtLevel(const Character &character)
{
    return rules::Tiers::forceTypeAt(character.level) == rules::ForceType::Arcane ? character.arcane
                                                                                  : character.authentic;
}

std::string encodeReply(const Character &character, const rules::Tiers &grounds)
{
    const std::int64_t force = forceAtLevel(character);
    const nlohmann::json body = {{"name", character.name},
                                 {"job", character.job},
                                 {"level", character.level},
                                 {"force", force},
                                 {"power", character.power},
                                 {"minimum", grounds.minimum(character.level)},
                                 {"terrain", place(grounds.pick(character.level, rules::Kind::Terrain, force))},
                                 {"efficiency", place(grounds.pick(character.level, rules::Kind::Efficiency, force))}};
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
