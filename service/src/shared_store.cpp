#include "shared_store.h"

#include "request_body.h"
#include "rules/levels.h"

#include <nlohmann/json.hpp>

namespace asio = boost::asio;
using nlohmann::json;

namespace {

std::string entryKey(const std::string &key)
{
    return "maple-hunt:character:" + key;
}
std::string outcomeKey(const std::string &key)
{
    return "maple-hunt:outcome:" + key;
}
std::string leaseKey(const std::string &key)
{
    return "maple-hunt:lease:" + key;
}

// Reads the entry, the outcome and whether the lease is held in one round trip, each value
// cut at the entry limit (so a huge value costs Redis, not the service).
constexpr const char *peekScript = R"(local cap = tonumber(ARGV[1])
local e = redis.call('GETRANGE', KEYS[1], 0, cap)
local o = redis.call('GETRANGE', KEYS[2], 0, cap)
return {e, o, redis.call('EXISTS', KEYS[3])})";

// Deletes the lease only if it is still this instance's.
constexpr const char *releaseScript = R"(if redis.call('GET', KEYS[1]) == ARGV[1] then
  return redis.call('DEL', KEYS[1])
end
return 0)";

} // namespace

SharedStore::SharedStore(RedisClient &redis, const Clock &clock, std::int64_t lifetime, Metrics &metrics, Log &log)
    : redis_(redis)
    , clock_(clock)
    , lifetime_(lifetime)
    , metrics_(metrics)
    , log_(log)
{
}

std::string SharedStore::encode(const CachedCharacter &entry)
{
    if (entry.missing)
        return json{{"missing", true}, {"name", entry.character.name}, {"fetched", entry.fetched}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    return encodeCached(entry.character, entry.fetched);
}

void SharedStore::invalid(const std::string &key, const char *why)
{
    metrics_.redis(Metrics::Redis::InvalidEntry);
    log_.warn("redis", "dropped the shared entry for \"" + key + "\": " + why);
}

std::optional<CachedCharacter> SharedStore::validate(const std::string &key, std::string_view text) const
{
    if (text.size() > entryLimit)
        return std::nullopt;
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    CachedCharacter out;
    if (j.contains("missing")) {
        if (!j["missing"].is_boolean() || !j["missing"].get<bool>() || !j.contains("name") || !j["name"].is_string()
            || !j.contains("fetched") || !j["fetched"].is_number_integer())
            return std::nullopt;
        out.missing = true;
        out.character.name = j["name"].get<std::string>();
        out.fetched = j["fetched"].get<std::int64_t>();
    } else {
        auto decoded = decodeCached(text);
        if (!decoded)
            return std::nullopt;
        out.character = std::move(decoded->first);
        out.fetched = decoded->second;
        const Character &c = out.character;
        if (!rules::isLevel(c.level) || c.power < 0 || c.power > 100'000'000'000'000 || c.arcane < 0
            || c.arcane > 100'000 || c.authentic < 0 || c.authentic > 100'000 || c.job.empty() || c.job.size() > 200)
            return std::nullopt;
    }
    if (!validNickname(out.character.name) || nicknameKey(out.character.name) != key)
        return std::nullopt;
    const std::int64_t now = clock_.wallSeconds();
    if (out.fetched > now + 60 || out.fetched < now - lifetime_ - 86400)
        return std::nullopt;
    return out;
}

std::optional<SharedStore::Outcome> SharedStore::validateOutcome(std::string_view text) const
{
    if (text.empty() || text.size() > entryLimit)
        return std::nullopt;
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("status") || !j["status"].is_number_integer() || !j.contains("message")
        || !j["message"].is_string() || !j.contains("retry") || !j["retry"].is_number_integer())
        return std::nullopt;
    Outcome o{j["status"].get<int>(), j["message"].get<std::string>(), j["retry"].get<std::int64_t>()};
    if (o.status < 500 || o.status > 504 || o.retryAfter < 0 || o.retryAfter > 3600 || o.message.size() > 1000)
        return std::nullopt;
    return o;
}

asio::awaitable<std::optional<CachedCharacter>> SharedStore::get(const std::string &key)
{
    std::vector<std::string> args{"GETRANGE", entryKey(key), "0", std::to_string(entryLimit)};
    const RedisReply reply = co_await redis_.command(std::move(args));
    if (!reply.ok() || reply.text.empty())
        co_return std::nullopt;
    auto entry = validate(key, reply.text);
    if (!entry)
        invalid(key, reply.text.size() > entryLimit ? "larger than the entry limit" : "not a valid entry for the name");
    co_return entry;
}

asio::awaitable<void> SharedStore::put(const std::string &key, const CachedCharacter &entry, std::int64_t seconds)
{
    std::vector<std::string> args{"SET", entryKey(key), encode(entry), "EX",
                                  std::to_string(std::max<std::int64_t>(seconds, 1))};
    co_await redis_.command(std::move(args));
}

asio::awaitable<void> SharedStore::putOutcome(const std::string &key, const Outcome &outcome, std::int64_t seconds)
{
    const std::string value
        = json{{"status", outcome.status}, {"message", outcome.message}, {"retry", outcome.retryAfter}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    std::vector<std::string> args{"SET", outcomeKey(key), value, "EX",
                                  std::to_string(std::max<std::int64_t>(seconds, 1))};
    co_await redis_.command(std::move(args));
}

asio::awaitable<SharedStore::Lease> SharedStore::lease(const std::string &key, const std::string &token,
                                                       std::int64_t ms)
{
    std::vector<std::string> args{"SET", leaseKey(key), token, "NX", "PX", std::to_string(ms)};
    const RedisReply reply = co_await redis_.command(std::move(args));
    if (!reply.ok())
        co_return Lease::Unknown;
    co_return reply.nil ? Lease::Theirs : Lease::Mine;
}

asio::awaitable<void> SharedStore::release(const std::string &key, const std::string &token)
{
    std::vector<std::string> args{"EVAL", releaseScript, "1", leaseKey(key), token};
    co_await redis_.command(std::move(args));
}

asio::awaitable<SharedStore::Peek> SharedStore::peek(const std::string &key)
{
    std::vector<std::string> args{
        "EVAL", peekScript, "3", entryKey(key), outcomeKey(key), leaseKey(key), std::to_string(entryLimit)};
    const RedisReply reply = co_await redis_.command(std::move(args));
    Peek out;
    if (!reply.ok() || reply.elements.size() != 3)
        co_return out;
    out.answered = true;
    if (!reply.elements[0].text.empty()) {
        out.entry = validate(key, reply.elements[0].text);
        if (!out.entry)
            invalid(key, "not a valid entry for the name");
    }
    if (!reply.elements[1].text.empty())
        out.outcome = validateOutcome(reply.elements[1].text);
    out.leased = reply.elements[2].integer > 0;
    co_return out;
}
