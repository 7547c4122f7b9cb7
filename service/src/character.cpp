#include "character.h"

#include <nlohmann/json.hpp>

namespace {

nlohmann::json place(const std::optional<Ground> &ground)
{
    if (!ground)
        return nullptr;
    return {{"region", ground->region}, {"map", ground->map}, {"need", ground->need}};
}

} // namespace

std::string encodeReply(const Character &character, const Recommendation &recommendation)
{
    const nlohmann::json body = {{"name", character.name},
                                 {"job", character.job},
                                 {"level", character.level},
                                 {"force", character.force},
                                 {"power", character.power},
                                 {"minimum", recommendation.minimum},
                                 {"terrain", place(recommendation.terrain)},
                                 {"efficiency", place(recommendation.efficiency)}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encodeError(std::string_view message)
{
    return nlohmann::json{{"error", std::string(message)}}.dump(-1, ' ', false,
                                                                nlohmann::json::error_handler_t::replace);
}

std::string encodeCached(const Character &character, std::int64_t fetchedAt)
{
    return nlohmann::json{{"name", character.name},   {"job", character.job},     {"level", character.level},
                          {"power", character.power}, {"force", character.force}, {"fetched", fetchedAt}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::pair<Character, std::int64_t>> decodeCached(std::string_view text)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto str = [&](const char *k) { return j.contains(k) && j[k].is_string(); };
    const auto num = [&](const char *k) { return j.contains(k) && j[k].is_number_integer(); };
    if (!str("name") || !str("job") || !num("level") || !num("power") || !num("force") || !num("fetched"))
        return std::nullopt;
    Character c{j["name"].get<std::string>(), j["job"].get<std::string>(), j["level"].get<std::int64_t>(),
                j["power"].get<std::int64_t>(), j["force"].get<std::int64_t>()};
    return std::make_pair(std::move(c), j["fetched"].get<std::int64_t>());
}
