#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Decoding of the NEXON Open API's MapleStory bodies. The shapes are those public client
// libraries use, not a published contract, so every reader checks what it takes and
// names what it missed: a changed or missing field is an upstream error, never a guess.
namespace nexon {

struct Fault {
    std::string what;
};

template <typename T> using Decoded = std::variant<T, Fault>;

// GET /id?character_name=… → {"ocid": "…"}
Decoded<std::string> ocid(std::string_view body);

struct Basic {
    std::string name; // character_name
    std::string job; // character_class
    std::int64_t level = 0; // character_level
};
// GET /character/basic?ocid=…
Decoded<Basic> basic(std::string_view body);

// GET /character/stat?ocid=… → the final_stat entry named "전투력" (its value a decimal
// string, possibly with a fraction, which is dropped)
Decoded<std::int64_t> combatPower(std::string_view body);

// The character's Force from its equipped symbols.
struct Forces {
    std::int64_t arcane = 0; // the sum over the 아케인심볼
    std::int64_t authentic = 0; // the sum over the 어센틱심볼 and the 그랜드 어센틱심볼
};
// GET /character/symbol-equipment?ocid=… → the sums of symbol_force by the kind word that
// opens symbol_name (the spacing after it is not relied on); other symbols are skipped; a
// null or empty "symbol" list gives zero for both.
Decoded<Forces> symbolForces(std::string_view body);

// The message of an error body ({"error": {"name": …, "message": …}}), or empty.
std::string errorName(std::string_view body);

} // namespace nexon
