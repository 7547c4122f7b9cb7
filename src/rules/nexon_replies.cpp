/*
 * Decodes the JSON bodies of four kinds of API reply into typed results, or into a Fault that
 * tells why not. Each decoder starts with object, which settles whether there is a JSON object at
 * all, and then reads members through small helpers that mostly treat absent and null alike. The
 * first fault ends the decoding, so a partly filled result is never returned. The symbolFacts
 * table serves twice: decodeSymbols classifies symbols by it, and mostForceOf derives from it the
 * limits that their summed Force is held to.
 */
#include "rules/nexon_replies.h"

#include "rules/levels.h"
#include "rules/nexon_names.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace rules::nexon {
namespace {

using nlohmann::json;

// What each kind of symbol can give: how many regions have one, and its Force at its
// highest level (symbol_force.tsv of the levelling facts: Arcane 10 × (level + 2) up to
// level 20, Authentic 10 × level up to level 11; the Grand Authentic ones are assumed to
// grow as the Authentic ones do).
struct SymbolFacts {
    std::string_view word; // how symbol_name opens, spaces left out
    SymbolKind kind;
    std::int64_t regions;
    std::int64_t highestForce;
};
// The Grand word goes first: it ends in the Authentic one's word.
constexpr SymbolFacts symbolFacts[] = {
    {"그랜드어센틱심볼", SymbolKind::GrandAuthentic, 2, 110},
    {"어센틱심볼", SymbolKind::Authentic, 6, 110},
    {"아케인심볼", SymbolKind::Arcane, 6, 220},
};

// Multiplies regions by highest Force for each row of the asked side and adds them up: 6 × 220 =
// 1320 for Arcane, and 2 × 110 + 6 × 110 = 880 otherwise, because Grand Authentic symbols count
// towards the Authentic Force.
std::int64_t mostForceOf(bool arcane)
{
    std::int64_t most = 0;
    for (const SymbolFacts &facts : symbolFacts) {
        if ((facts.kind == SymbolKind::Arcane) == arcane)
            most += facts.regions * facts.highestForce;
    }
    return most;
}

Fault malformed(std::string what)
{
    return Fault{Fault::Kind::Malformed, std::move(what)};
}

std::variant<json, Fault> object(std::string_view body)
{
    // The last argument turns exceptions off; a syntax error then shows up as a discarded value,
    // which has to be tested before the type.
    json document = json::parse(body, nullptr, false);
    if (document.is_discarded())
        return malformed("the body is not JSON");
    if (!document.is_object())
        return malformed("the body is not a JSON object");
    return document;
}

// The member's value; nothing when it is absent or null.
const json *member(const json &object, const char *name)
{
    const auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// The reply of a day without data: "date" and every other member null or empty.
bool emptyDay(const json &object)
{
    // The size test keeps an object holding nothing but "date" from passing as an empty day, since
    // the loop below would find nothing to object to.
    if (!object.contains("date") || object.size() < 2)
        return false;
    for (const auto &[name, value] : object.items()) {
        if (name == "date")
            continue;
        // Only null, "", [] and {} count as empty. A 0 or false is a value, so a reply holding one
        // is decoded as usual.
        const bool empty = value.is_null() || (value.is_string() && value.get_ref<const std::string &>().empty())
            || ((value.is_array() || value.is_object()) && value.empty());
        if (!empty)
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Decimal text: digits, maybe grouped by commas in threes, maybe with a fraction that is
// dropped. No sign, no exponent.
std::optional<std::int64_t> wholeNumberText(std::string_view text)
{
    text = trimmed(text);
    // The fraction must be digits although it is dropped: "1,234.56" gives 1234, while "12." and
    // "12.x" are refused.
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        if (!allDigits(text.substr(dot + 1)))
            return std::nullopt;
        text = text.substr(0, dot);
    }
    std::string digits;
    if (text.find(',') == std::string_view::npos) {
        digits = text;
    } else {
        const std::size_t first = text.find(',');
        if (first == 0 || first > 3)
            return std::nullopt;
        // Every step has to land on a comma with three digits behind it. "1,234,567" is checked at
        // 1 and 5; "1,2345" fails at 5, where a digit stands instead of a comma, and "1,23" fails
        // for being too short.
        for (std::size_t at = first; at < text.size(); at += 4) {
            if (text[at] != ',' || text.size() - at < 4 || !allDigits(text.substr(at + 1, 3)))
                return std::nullopt;
        }
        for (const char c : text) {
            if (c != ',')
                digits += c;
        }
    }
    // Catches what the steps above let through: an empty text, a sign, or anything but digits
    // before the first comma.
    if (!allDigits(digits))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number beyond 64 bits sets the error and is refused, not cut down to the largest value.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// A figure of the game: a whole number, not negative, within 64 bits.
std::optional<std::int64_t> wholeNumber(const json &value)
{
    // Must come before the is_number_integer test, which is true for unsigned numbers as well;
    // there a value above the signed maximum would be converted without this range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number < 0 ? std::nullopt : std::optional(number);
    }
    if (value.is_number_float()) {
        // Rounding down drops the fraction as the text form does, so 12.9 gives 12, and it takes
        // -0.5 to -1, which is then refused as negative.
        const double number = std::floor(value.get<double>());
        // Below 2^63, so the conversion is exact and defined.
        if (!std::isfinite(number) || number < 0 || number >= 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string())
        return wholeNumberText(value.get_ref<const std::string &>());
    return std::nullopt;
}

// An optional figure: absent or null is nothing; anything else must be a figure.
bool optionalFigure(const json &object, const char *name, std::optional<std::int64_t> &out)
{
    // True does not mean that there is a figure: for an absent or null member `out` is left
    // untouched. False means that a value is there but cannot be read as a figure.
    const json *value = member(object, name);
    if (!value)
        return true;
    out = wholeNumber(*value);
    return out.has_value();
}

// Points into the JSON document, so the result is valid only while that document lives. An empty
// text is treated like a missing one.
const std::string *nonEmptyText(const json &object, const char *name)
{
    const json *value = member(object, name);
    if (!value || !value->is_string() || value->get_ref<const std::string &>().empty())
        return nullptr;
    return &value->get_ref<const std::string &>();
}

// An optional text: absent or null is nothing; anything else must be text.
bool optionalText(const json &object, const char *name, std::optional<std::string> &out)
{
    const json *value = member(object, name);
    if (!value)
        return true;
    if (!value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

// "71.325": up to three digits, maybe up to three decimals, at most 100.
std::optional<ExpRate> expRate(const std::string &text)
{
    std::string_view whole = text;
    std::string_view fraction;
    if (const std::size_t dot = whole.find('.'); dot != std::string_view::npos) {
        fraction = whole.substr(dot + 1);
        whole = whole.substr(0, dot);
        if (!allDigits(fraction) || fraction.size() > 3)
            return std::nullopt;
    }
    if (!allDigits(whole) || whole.size() > 3)
        return std::nullopt;
    std::int64_t thousandths = 0;
    for (const char c : whole)
        thousandths = thousandths * 10 + (c - '0');
    // Always takes three steps, filling missing decimals with zeros: "71.3" becomes 71300 and
    // "71.325" becomes 71325. With at most three digits on either side the number stays below a
    // million, so it cannot overflow.
    for (std::size_t i = 0; i < 3; ++i)
        thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    if (thousandths > 100'000)
        return std::nullopt;
    return ExpRate{text, thousandths};
}

// Where `name` goes on after `word`, when it opens with it (spaces in name skipped: the
// spelling of the names' spacing is not fixed).
std::optional<std::size_t> pastWord(std::string_view name, std::string_view word)
{
    // Comparing byte by byte also works for Hangul, since a space or tab byte never occurs inside
    // a longer UTF-8 sequence. For "아케인 심볼 : A" the result is the position right after "심볼", and
    // regionOf gets " : A".
    std::size_t i = 0;
    for (const char c : word) {
        while (i < name.size() && (name[i] == ' ' || name[i] == '\t'))
            ++i;
        if (i >= name.size() || name[i] != c)
            return std::nullopt;
        ++i;
    }
    return i;
}

// The colon is optional: " : A" and " A" both give "A". A name that ends after the symbol's word
// gives an empty region.
std::string regionOf(std::string_view rest)
{
    rest = trimmed(rest);
    if (!rest.empty() && rest.front() == ':')
        rest = trimmed(rest.substr(1));
    return std::string(rest);
}

} // namespace

std::int64_t mostArcaneForce()
{
    return mostForceOf(true);
}

std::int64_t mostAuthenticForce()
{
    return mostForceOf(false);
}

Decoded<std::string> decodeOcid(std::string_view body)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    // `parsed` owns the document and `reply` only refers to it, as do the pointers the helpers
    // return. What leaves the function is therefore copied out.
    const json &reply = std::get<json>(parsed);
    const std::string *ocid = nonEmptyText(reply, "ocid");
    if (!ocid)
        return malformed("id: \"ocid\" is missing or not text");
    // Only ASCII letters, digits, '-' and '_' pass, none of which needs escaping in a URL.
    const bool identifier = ocid->size() <= 128
        && ocid->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_")
            == std::string::npos;
    if (!identifier)
        return malformed("id: \"ocid\" is not an identifier");
    return *ocid;
}

Decoded<Basic> decodeBasic(std::string_view body, std::string_view nickname)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &reply = std::get<json>(parsed);
    // Has to come before the members are read: on such a day "character_name" is null, and the
    // reply would be reported as malformed instead of as having no data.
    if (emptyDay(reply))
        return Fault{Fault::Kind::NoData, "character/basic: a day without data"};
    Basic out;
    const std::string *name = nonEmptyText(reply, "character_name");
    if (!name)
        return malformed("character/basic: \"character_name\" is missing or not text");
    // Checked ahead of the other members, so a reply about someone else is reported as that even
    // when its level or figures are unreadable. The name kept afterwards is the reply's spelling,
    // which may differ from `nickname` in case.
    if (!sameCharacter(*name, nickname))
        return Fault{Fault::Kind::OtherCharacter, "character/basic: the reply is about another character"};
    out.name = *name;
    const std::string *job = nonEmptyText(reply, "character_class");
    if (!job)
        return malformed("character/basic: \"character_class\" is missing or not text");
    out.job = *job;
    const json *level = member(reply, "character_level");
    const std::optional<std::int64_t> levelValue = level ? wholeNumber(*level) : std::nullopt;
    // A missing level, one that is no whole number and one that isLevel rejects all end in the
    // same fault.
    if (!levelValue || !isLevel(*levelValue))
        return malformed("character/basic: \"character_level\" is missing or not a level");
    out.level = *levelValue;
    std::optional<std::string> world;
    if (!optionalText(reply, "world_name", world))
        return malformed("character/basic: \"world_name\" is not text");
    // An absent world becomes an empty text, whereas an absent experience, rate or date stays an
    // empty optional.
    out.world = world.value_or(std::string());
    if (!optionalFigure(reply, "character_exp", out.exp))
        return malformed("character/basic: \"character_exp\" is not a figure");
    std::optional<std::string> rate;
    if (!optionalText(reply, "character_exp_rate", rate))
        return malformed("character/basic: \"character_exp_rate\" is not text");
    // Only an absent or null rate is left out. A text that is present must parse, so "" is a fault
    // here too.
    if (rate) {
        out.expRate = expRate(*rate);
        if (!out.expRate)
            return malformed("character/basic: \"character_exp_rate\" is not a share");
    }
    if (!optionalText(reply, "date", out.date))
        return malformed("character/basic: \"date\" is not text");
    return out;
}

Decoded<Stat> decodeStat(std::string_view body)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &reply = std::get<json>(parsed);
    // Unlike decodeBasic, this answers an empty day with an empty Stat and no fault, the same
    // result as for a null list or a list without the entry.
    if (emptyDay(reply))
        return Stat{};
    // Uses find and not member, because the two cases differ here: an absent list is malformed, a
    // null one means there is no figure.
    const auto stats = reply.find("final_stat");
    if (stats == reply.end())
        return malformed("character/stat: \"final_stat\" is missing");
    if (stats->is_null())
        return Stat{};
    if (!stats->is_array())
        return malformed("character/stat: \"final_stat\" is not a list");
    for (const json &entry : *stats) {
        if (!entry.is_object())
            continue;
        const json *name = member(entry, "stat_name");
        // Entries for other stats are passed over without a look at their values, so an unreadable
        // one among them does no harm. The first entry with this name decides, and the rest of the
        // list is not read.
        if (!name || !name->is_string() || trimmed(name->get_ref<const std::string &>()) != "전투력")
            continue;
        const json *value = member(entry, "stat_value");
        if (!value)
            return Stat{};
        const std::optional<std::int64_t> power = wholeNumber(*value);
        if (!power)
            return malformed("character/stat: the value of \"전투력\" is not a figure");
        return Stat{power};
    }
    return Stat{};
}

Decoded<Symbols> decodeSymbols(std::string_view body)
{
    auto parsed = object(body);
    if (auto *fault = std::get_if<Fault>(&parsed))
        return *fault;
    const json &reply = std::get<json>(parsed);
    const auto list = reply.find("symbol");
    if (list == reply.end())
        return malformed("character/symbol-equipment: \"symbol\" is missing");
    Symbols out;
    if (list->is_null())
        return out;
    if (!list->is_array())
        return malformed("character/symbol-equipment: \"symbol\" is not a list");
    const std::int64_t mostArcane = mostArcaneForce();
    const std::int64_t mostAuthentic = mostAuthenticForce();
    for (const json &entry : *list) {
        const std::string *name = entry.is_object() ? nonEmptyText(entry, "symbol_name") : nullptr;
        // Stricter than decodeStat, which passes over odd entries: a symbol skipped here would
        // leave the sums too low without anyone noticing.
        if (!name)
            return malformed("character/symbol-equipment: a symbol without \"symbol_name\"");
        const SymbolFacts *facts = nullptr;
        std::size_t past = 0;
        for (const SymbolFacts &candidate : symbolFacts) {
            if (const std::optional<std::size_t> at = pastWord(*name, candidate.word)) {
                facts = &candidate;
                past = *at;
                break;
            }
        }
        // A symbol of a kind that is not in the table is left out of the list and of both sums,
        // and its figures are not checked.
        if (!facts)
            continue;
        Symbol symbol;
        symbol.kind = facts->kind;
        symbol.name = *name;
        symbol.region = regionOf(std::string_view(*name).substr(past));
        const json *force = member(entry, "symbol_force");
        const std::optional<std::int64_t> forceValue = force ? wholeNumber(*force) : std::nullopt;
        // The Force is required, since the sums are built from it; level and growth below may be
        // absent.
        if (!forceValue)
            return malformed("character/symbol-equipment: \"symbol_force\" of " + *name + " is not a figure");
        symbol.force = *forceValue;
        if (!optionalFigure(entry, "symbol_level", symbol.level)
            || !optionalFigure(entry, "symbol_growth_count", symbol.growth)
            || !optionalFigure(entry, "symbol_require_growth_count", symbol.growthNeeded))
            return malformed("character/symbol-equipment: a figure of " + *name + " is not a figure");
        // Each Force is checked before it is added, so the sums stay far from overflowing.
        std::int64_t &sum = facts->kind == SymbolKind::Arcane ? out.arcane : out.authentic;
        // The limit applies to the running sum as well as to the single symbol. For Arcane it is
        // 1320: with 1200 already added, a symbol of 120 still passes and one of 220 is refused.
        const std::int64_t most = facts->kind == SymbolKind::Arcane ? mostArcane : mostAuthentic;
        if (symbol.force > most || sum + symbol.force > most)
            return malformed("character/symbol-equipment: the symbols' Force adds up beyond what the game's "
                             "symbols give");
        sum += symbol.force;
        out.symbols.push_back(std::move(symbol));
    }
    return out;
}

} // namespace rules::nexon
