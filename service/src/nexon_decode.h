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

// GET /character/symbol-equipment?ocid=… → the sum of symbol_force over the symbols
// whose symbol_name starts with "어센틱심볼" (0 when none is equipped)
Decoded<std::int64_t> authenticForce(std::string_view body);

// The message of an error body ({"error": {"name": …, "message": …}}), or empty.
std::string errorName(std::string_view body);

} // namespace nexon
