#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grounds.h"

// What the service knows of one character from the NEXON Open API.
struct Character {
    std::string name; // as the API writes it
    std::string job; // character_class
    std::int64_t level = 0;
    std::int64_t power = 0; // 전투력
    std::int64_t force = 0; // the sum of the Authentic symbols' Force
};

// The reply body the client decodes (src/data's Reply): name, job, level, force, power,
// minimum, and terrain/efficiency as {region, map, need} or null.
std::string encodeReply(const Character &character, const Recommendation &recommendation);

// A short JSON error body: {"error": message}.
std::string encodeError(std::string_view message);

// The cached form of a character with the time it was fetched (seconds since the epoch).
std::string encodeCached(const Character &character, std::int64_t fetchedAt);
std::optional<std::pair<Character, std::int64_t>> decodeCached(std::string_view text);
