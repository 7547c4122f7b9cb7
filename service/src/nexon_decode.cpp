/*
 * Turns reply bodies into typed values, or into a Fault that names the field that was wrong. The
 * readers that return Decoded first pass the body through object(), which settles that it is a
 * JSON object, and then check a field's presence and type before copying it out. errorName parses
 * on its own and answers unusable input with an empty string instead of a Fault. No state is kept
 * between calls, and malformed JSON is reported by value, not by an exception.
 */
#include "nexon_decode.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <string>

namespace nexon {
namespace {

using nlohmann::json;

std::variant<json, Fault> object(std::string_view body)
{
    // The last argument turns parse exceptions off: malformed text comes back as a discarded
    // value, which has to be tested before anything else is asked of it.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded())
        return Fault{"the body is not JSON"};
    if (!j.is_object())
        return Fault{"the body is not a JSON object"};
    return j;
}

// A non-negative integer written as a JSON integer or as a decimal string (the API writes
// many numbers as strings); a fraction after a '.' is dropped.
bool count(const json &value, std::int64_t &out)
{
    // A JSON float such as 12.0 passes neither test and is not a string, so it is refused; only
    // the string form may carry a fraction.
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // An unsigned number too large for int64 turns negative here, so the sign test refuses it
        // as well.
        out = value.get<std::int64_t>();
        return out >= 0;
    }
    if (!value.is_string())
        return false;
    std::string_view text = value.get_ref<const std::string &>();
    // "123.45" is cut to "123". "12." and "1.2.3" are refused, since what follows the first '.' is
    // empty or holds a non-digit, and ".5" leaves an empty text that fails below.
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        text = text.substr(0, dot);
    }
    // Reaching the end of the text is required, so "12a" is refused, and a number beyond int64
    // sets ec. out may already be written when the result is false, so callers may use it only on
    // true.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out >= 0;
}

// Has to succeed before j[key] is read: on a const json, operator[] must not be given an absent
// key.
bool nonEmptyString(const json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() && !it->get_ref<const std::string &>().empty();
}

} // namespace

Decoded<std::string> ocid(std::string_view body)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &j = std::get<json>(parsed);
    if (!nonEmptyString(j, "ocid"))
        return Fault{"id: \"ocid\" is missing or not a string"};
    return j["ocid"].get<std::string>();
}

Decoded<Basic> basic(std::string_view body)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &j = std::get<json>(parsed);
    if (!nonEmptyString(j, "character_name"))
        return Fault{"character/basic: \"character_name\" is missing or not a string"};
    if (!nonEmptyString(j, "character_class"))
        return Fault{"character/basic: \"character_class\" is missing or not a string"};
    Basic out{j["character_name"].get<std::string>(), j["character_class"].get<std::string>(), 0};
    const auto level = j.find("character_level");
    // The order matters: level is dereferenced only once it is known to exist, and out.level is
    // compared only once count() has filled it. 1 and 300 pass, 0 and 301 do not.
    if (level == j.end() || !count(*level, out.level) || out.level < 1 || out.level > 300)
        return Fault{"character/basic: \"character_level\" is missing or not a level"};
    return out;
}

Decoded<std::int64_t> combatPower(std::string_view body)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &j = std::get<json>(parsed);
    const auto stats = j.find("final_stat");
    if (stats == j.end() || !stats->is_array())
        return Fault{"character/stat: \"final_stat\" is missing or not a list"};
    for (const json &entry : *stats) {
        // Entries of another shape or name are passed over, so only the wanted entry has to be
        // well formed. The first match decides: a bad value there ends in a Fault and later
        // entries are not tried.
        if (!entry.is_object() || !entry.contains("stat_name") || entry["stat_name"] != "전투력")
            continue;
        std::int64_t power = 0;
        if (!entry.contains("stat_value") || !count(entry["stat_value"], power))
            return Fault{"character/stat: the value of \"전투력\" is not a number"};
        return power;
    }
    return Fault{"character/stat: no \"전투력\" in \"final_stat\""};
}

Decoded<Forces> symbolForces(std::string_view body)
{
    // Matched with the spaces taken out, so "그랜드 어센틱심볼 : 탈라하트" and a spelling
    // without the space both count.
    static constexpr std::string_view arcane = "아케인심볼";
    static constexpr std::string_view authentic = "어센틱심볼";
    static constexpr std::string_view grandAuthentic = "그랜드어센틱심볼";
    // A whole character's Force stays far below this; a larger figure is not a Force.
    static constexpr std::int64_t largestForce = 100000;
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &j = std::get<json>(parsed);
    const auto symbols = j.find("symbol");
    if (symbols == j.end())
        return Fault{"character/symbol-equipment: \"symbol\" is missing"};
    // A null list returns these zeros, while an absent key was already refused above.
    Forces total;
    if (symbols->is_null())
        return total;
    if (!symbols->is_array())
        return Fault{"character/symbol-equipment: \"symbol\" is not a list"};
    for (const json &symbol : *symbols) {
        if (!symbol.is_object() || !nonEmptyString(symbol, "symbol_name"))
            return Fault{"character/symbol-equipment: a symbol without \"symbol_name\""};
        const std::string &name = symbol["symbol_name"].get_ref<const std::string &>();
        // The copy is compared and the original kept for the error text. Removing single bytes
        // leaves Korean text whole, because no byte of a multi-byte UTF-8 character equals a space
        // or a tab.
        std::string compact = name;
        std::erase_if(compact, [](char c) { return c == ' ' || c == '\t'; });
        // Stays null for a symbol of neither kind, which is skipped before its "symbol_force" is
        // looked at and so needs none.
        std::int64_t *sum = nullptr;
        if (compact.starts_with(arcane))
            sum = &total.arcane;
        else if (compact.starts_with(authentic) || compact.starts_with(grandAuthentic))
            sum = &total.authentic;
        if (!sum)
            continue;
        std::int64_t force = 0;
        // Capping each force before the addition keeps the sum far from overflow: at most 100000
        // so far plus at most 100000 more.
        if (!symbol.contains("symbol_force") || !count(symbol["symbol_force"], force) || force > largestForce)
            return Fault{"character/symbol-equipment: \"symbol_force\" of " + name + " is not a number"};
        *sum += force;
        // Each kind has its own limit: 60000 and 50000 of one kind are refused, but one of each
        // kind passes.
        if (*sum > largestForce)
            return Fault{"character/symbol-equipment: the symbols' Force adds up beyond any character's"};
    }
    return total;
}

std::string errorName(std::string_view body)
{
    const json j = json::parse(body, nullptr, false);
    // Each test guards the next one; a body that failed to parse is not an object and falls
    // through to the empty result.
    if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("name")
        && j["error"]["name"].is_string())
        return j["error"]["name"].get<std::string>();
    return {};
}

} // namespace nexon
