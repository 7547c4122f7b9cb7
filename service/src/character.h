#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/tiers.h"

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
// level's kind), power, minimum (the lowest Force of a ground open at the level, 0 where
// none is), and terrain/efficiency as {region, map, need}: the grounds the grounds
// library picks, both null when the Force is short of every ground or the level has none.
std::string encodeReply(const Character &character, const rules::Tiers &grounds);

// A short JSON error body: {"error": message}.
std::string encodeError(std::string_view message);

// The cached form of a character with the time it was fetched (seconds since the epoch).
std::string encodeCached(const Character &character, std::int64_t fetchedAt);
std::optional<std::pair<Character, std::int64_t>> decodeCached(std::string_view text);
