#pragma once

#include "cache.h"
#include "clock.h"
#include "log.h"
#include "metrics.h"
#include "redis_client.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

// What the instances of the service share through Redis: fetched characters, the outcome
// of a fetch that failed (for a few seconds), and a short lease that makes one instance the
// one that fetches a name while the others wait for its result. Every value read back is
// size-capped and checked like an upstream reply; a value that fails is dropped and counted.
class SharedStore {
public:
    // The largest entry taken from Redis.
    static constexpr std::size_t entryLimit = 4096;

    SharedStore(RedisClient &redis, const Clock &clock, std::int64_t lifetime, Metrics &metrics, Log &log);

    // The entry for a nickname key, if Redis has a valid one.
    boost::asio::awaitable<std::optional<CachedCharacter>> get(const std::string &key);
    // Stores the entry for `seconds` (in the background; a failure only costs a later fetch).
    boost::asio::awaitable<void> put(const std::string &key, const CachedCharacter &entry, std::int64_t seconds);

    // A failed fetch as the other instances may reuse it.
    struct Outcome {
        int status = 0;
        std::string message;
        std::int64_t retryAfter = 0;
    };
    boost::asio::awaitable<void> putOutcome(const std::string &key, const Outcome &outcome, std::int64_t seconds);

    enum class Lease { Mine, Theirs, Unknown };
    // Takes the fetch lease for the key for `ms` (Unknown: Redis did not answer).
    boost::asio::awaitable<Lease> lease(const std::string &key, const std::string &token, std::int64_t ms);
    boost::asio::awaitable<void> release(const std::string &key, const std::string &token);

    // What another instance's fetch has left so far.
    struct Peek {
        bool answered = false; // Redis answered
        std::optional<CachedCharacter> entry;
        std::optional<Outcome> outcome;
        bool leased = false;
    };
    boost::asio::awaitable<Peek> peek(const std::string &key);

    // The checks an entry read back must pass for this key (the name is the key's, the
    // figures are in range, the time is not in the future nor older than its lifetime).
    std::optional<CachedCharacter> validate(const std::string &key, std::string_view text) const;
    static std::string encode(const CachedCharacter &entry);

private:
    std::optional<Outcome> validateOutcome(std::string_view text) const;
    void invalid(const std::string &key, const char *why);
    void notStored(const std::string &key, const RedisReply &reply);

    RedisClient &redis_;
    const Clock &clock_;
    std::int64_t lifetime_;
    Metrics &metrics_;
    Log &log_;
};
