#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"

// What the service knows of one character from the NEXON Open API.
struct Character {
    std::string name; // as the API writes it
    std::string job; // character_class
    std::int64_t level = 0;
    std::int64_t power = 0; // 전투력
    std::int64_t arcane = 0; // the sum of the 아케인심볼 Force
    std::int64_t authentic = 0; // the sum of the 어센틱심볼 Force, 그랜드 어센틱심볼 included
};

// The Force the character's level is measured in: Arcane below 260, Authentic from 260.
std::int64_t forceAtLevel(const Character &character);

// The reply body the client decodes (src/data's Reply): name, job, level, force (of the
// level's kind), arcane and authentic (both Forces), power, minimum with minimum_kind (the
// Force below which no ground is named: the need of the ground nearest to reach, or the
// lesser need of the two grounds named), and terrain/efficiency as {region, map, need,
// kind}: the grounds the rules core picks for the character's Forces, both null when the
// character can enter no ground at its level, or the level is outside 200-299.
std::string encodeReply(const Character &character, const rules::Rules &rules);

// A short JSON error body: {"error": message}.
std::string encodeError(std::string_view message);

// The cached form of a character with the time it was fetched (seconds since the epoch).
std::string encodeCached(const Character &character, std::int64_t fetchedAt);
std::optional<std::pair<Character, std::int64_t>> decodeCached(std::string_view text);
