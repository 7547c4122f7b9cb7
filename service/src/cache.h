#pragma once

#include "character.h"
#include "clock.h"

#include <memory>
#include <optional>
#include <string>

// A character as fetched, with when (seconds since the epoch); or, when `missing`, the
// API's word that no character has that name (character.name is then the name asked for).
struct CachedCharacter {
    Character character;
    std::int64_t fetched = 0;
    bool missing = false;
};

// Where fetched characters are kept for their lifetime (the API's data trails the game
// by about 15 minutes, so a few minutes' reuse costs nothing). Each instance has one in
// process; with Redis, instances also share theirs (shared_store.h).
class CharacterCache {
public:
    virtual ~CharacterCache() = default;
    // The entry for this key, if any (expiry is the caller's judgement).
    virtual std::optional<CachedCharacter> get(const std::string &key) = 0;
    // Keeps the entry until `expires` (seconds since the epoch) at least.
    virtual void put(const std::string &key, const CachedCharacter &entry, std::int64_t expires) = 0;
};

// In-process cache: sharded hash maps, bounded by `capacity` entries (expired ones go
// first when full, then arbitrary ones).
std::unique_ptr<CharacterCache> makeMemoryCache(const Clock &clock, std::size_t capacity);
