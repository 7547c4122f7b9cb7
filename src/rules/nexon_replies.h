#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The NEXON Open API's MapleStory replies (KMS), decoded once for the program and the
// service. The shapes are those public client libraries use, not a published contract, so
// every reader checks what it takes: a missing or mistyped field, or a figure no character
// can have, makes the reply malformed, never a guessed 0. Numbers come as JSON numbers or
// as decimal text ("1,234,567" and "98765.00" too; a fraction is dropped).
namespace rules::nexon {

// Why a reply gave no value.
struct Fault {
    enum class Kind {
        Malformed, // not what the API sends, or a figure beyond what the game allows
        NoData, // the reply of a day without data for the character: only "date" is set
        OtherCharacter, // the reply is about another character than the one asked for
    };
    Kind kind = Kind::Malformed;
    std::string what; // for logs and tests; names the field, never shown to a player
};

template <typename T> using Decoded = std::variant<T, Fault>;

// GET /id?character_name=… → {"ocid": "…"}: the character's identifier (letters, digits,
// '-' and '_', at most 128), safe to put in a query.
Decoded<std::string> decodeOcid(std::string_view body);

// The share of the level's experience the character holds, as the API writes it ("71.325",
// three decimals, 0 to 100).
struct ExpRate {
    std::string text;
    std::int64_t thousandths = 0; // 71325 for "71.325"
    friend bool operator==(const ExpRate &, const ExpRate &) = default;
};

// GET /character/basic?ocid=…
struct Basic {
    std::string name; // character_name, as the API writes it
    std::string world; // world_name, empty when not given
    std::string job; // character_class
    std::int64_t level = 0; // character_level, 1 to the top level (rules/levels.h)
    std::optional<std::int64_t> exp; // character_exp: the experience held within the level
    std::optional<ExpRate> expRate; // character_exp_rate
    std::optional<std::string> date; // the day the data is of, when the reply names one
};
// `nickname` is the name the character was asked for: a reply naming another character
// is OtherCharacter (see sameCharacter in rules/nexon_names.h).
Decoded<Basic> decodeBasic(std::string_view body, std::string_view nickname);

// GET /character/stat?ocid=…: the final_stat entry named "전투력".
struct Stat {
    std::optional<std::int64_t> power; // nothing when the list is null, empty or has no 전투력
};
Decoded<Stat> decodeStat(std::string_view body);

enum class SymbolKind {
    Arcane, // 아케인심볼: Arcane Force
    Authentic, // 어센틱심볼: Authentic Force
    GrandAuthentic, // 그랜드 어센틱심볼 (탈라하트 and later): Authentic Force too
};

struct Symbol {
    SymbolKind kind = SymbolKind::Arcane;
    std::string name; // symbol_name, as written ("아케인심볼 : 소멸의 여로")
    std::string region; // the region after the kind word and ':' ("소멸의 여로"), maybe empty
    std::int64_t force = 0; // symbol_force
    std::optional<std::int64_t> level; // symbol_level
    std::optional<std::int64_t> growth; // symbol_growth_count: growth held toward the next level
    std::optional<std::int64_t> growthNeeded; // symbol_require_growth_count
};

// GET /character/symbol-equipment?ocid=…: the Arcane and Authentic symbols (others are
// skipped) and the Force each kind adds up to.
struct Symbols {
    std::vector<Symbol> symbols;
    std::int64_t arcane = 0;
    std::int64_t authentic = 0; // the Authentic and the Grand Authentic symbols together
};
Decoded<Symbols> decodeSymbols(std::string_view body);

// The most Force the game's symbols can give: six Arcane symbols (소멸의 여로 to 에스페라) of
// 220 at level 20, six Authentic ones (세르니움 to 카르시온) of 110 at level 11 and two Grand
// Authentic ones (탈라하트, 기어드락), taken to grow as the Authentic ones do.
std::int64_t mostArcaneForce();
std::int64_t mostAuthenticForce();

} // namespace rules::nexon
