#pragma once

#include "character.h"
#include "clock.h"

#include <memory>
#include <optional>
#include <string>

// A character as fetched, with when (seconds since the epoch).
struct CachedCharacter {
    Character character;
    std::int64_t fetched = 0;
};

// Where fetched characters are kept until the API's next daily data refresh. The
// in-process cache is the default; a Redis cache lets several instances share one.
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

// Redis cache at redis://host:port[/db] (hiredis; a small pool of connections, each
// command bounded by `timeoutMs`). Keys are "maple-hunt:character:<key>"; a Redis that
// cannot be reached makes every get a miss and every put a no-op, so the service keeps
// answering from the upstream. Nothing when the URL is malformed (error says why).
std::unique_ptr<CharacterCache> makeRedisCache(const Clock &clock, const std::string &url, int timeoutMs,
                                               std::string *error);
