/*
 * Keeps characters in process memory, spread by key hash over shards that each have their own
 * lock, so requests for different names seldom wait for each other. Expiry times serve only to
 * make room on insertion; a lookup also returns an expired entry, and its caller must judge the
 * age.
 */
#include "cache.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace {

class MemoryCache final : public CharacterCache {
public:
    MemoryCache(const Clock &clock, std::size_t capacity)
        : clock_(clock)
        , perShard_(std::max<std::size_t>(capacity / shardCount, 1))
    {
    }

    std::optional<CachedCharacter> get(const std::string &key) override
    {
        Shard &shard = shardOf(key);
        const std::lock_guard lock(shard.mutex);
        const auto it = shard.entries.find(key);
        if (it == shard.entries.end())
            return std::nullopt;
        return it->second.entry;
    }

    void put(const std::string &key, const CachedCharacter &entry, std::int64_t expires) override
    {
        Shard &shard = shardOf(key);
        const std::lock_guard lock(shard.mutex);
        // Replacing an existing key needs no room, so nothing is evicted for it.
        if (shard.entries.size() >= perShard_ && !shard.entries.contains(key)) {
            const std::int64_t now = clock_.wallSeconds();
            std::erase_if(shard.entries, [&](const auto &item) { return item.second.expires <= now; });
            // If nothing had expired, whichever entry the map lists first goes, which need not be
            // the oldest.
            if (shard.entries.size() >= perShard_)
                shard.entries.erase(shard.entries.begin());
        }
        shard.entries.insert_or_assign(key, Stored{entry, expires});
    }

private:
    static constexpr std::size_t shardCount = 16;
    struct Stored {
        CachedCharacter entry;
        std::int64_t expires = 0;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Stored> entries;
    };
    Shard &shardOf(const std::string &key) { return shards_[std::hash<std::string>()(key) % shardCount]; }

    const Clock &clock_;
    std::size_t perShard_;
    std::array<Shard, shardCount> shards_;
};

} // namespace

std::unique_ptr<CharacterCache> makeMemoryCache(const Clock &clock, std::size_t capacity)
{
    return std::make_unique<MemoryCache>(clock, capacity);
}
