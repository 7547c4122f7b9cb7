/*
 * Stores characters in Redis over blocking hiredis connections. get and put borrow a connection
 * with take(), run one command on it outside the lock and hand it back with give(), so the mutex
 * covers only the idle list and no thread waits for another's round trip. A failed connection or
 * command shows up as a miss in get and goes unreported in put. makeRedisCache checks the URL but
 * does not connect, so an unreachable server is noticed only at the first use.
 */
#include "cache.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <mutex>
#include <vector>

namespace {

struct ContextDeleter {
    void operator()(redisContext *c) const { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextDeleter>;

struct ReplyDeleter {
    void operator()(redisReply *r) const { freeReplyObject(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

class RedisCache final : public CharacterCache {
public:
    RedisCache(const Clock &clock, std::string host, int port, int db, int timeoutMs)
        : clock_(clock)
        , host_(std::move(host))
        , port_(port)
        , db_(db)
        , timeoutMs_(timeoutMs)
    {
    }

    std::optional<CachedCharacter> get(const std::string &key) override
    {
        Context c = take();
        if (!c)
            return std::nullopt;
        // %b takes a pointer and a length, so any bytes in the key go through unchanged. The
        // temporary strings live until the end of the full expression, which is after the command
        // has returned.
        ReplyPtr reply(
            static_cast<redisReply *>(redisCommand(c.get(), "GET %b", fullKey(key).data(), fullKey(key).size())));
        std::optional<CachedCharacter> out;
        // An absent key gives a nil reply and a refused command an error reply; both end as a
        // miss, as does a value that decodeCached rejects.
        if (reply && reply->type == REDIS_REPLY_STRING) {
            if (auto decoded = decodeCached(std::string_view(reply->str, reply->len)))
                out = CachedCharacter{std::move(decoded->first), decoded->second};
        }
        // Any reply, even an error, leaves the connection in step and reusable. A null reply means
        // the connection itself failed.
        give(std::move(c), reply != nullptr);
        return out;
    }

    void put(const std::string &key, const CachedCharacter &entry, std::int64_t expires) override
    {
        Context c = take();
        if (!c)
            return;
        const std::string value = encodeCached(entry.character, entry.fetched);
        // Redis drops the key a little after its expiry; the entry's own time decides before.
        const long long seconds = std::max<long long>(expires - clock_.wallSeconds(), 0) + 60;
        // seconds is at least 60, even for an entry already past its time, because Redis refuses
        // an EX of zero; an entry with 600 s left gets 660.
        const std::string k = fullKey(key);
        ReplyPtr reply(static_cast<redisReply *>(
            redisCommand(c.get(), "SET %b %b EX %lld", k.data(), k.size(), value.data(), value.size(), seconds)));
        give(std::move(c), reply != nullptr);
    }

private:
    static std::string fullKey(const std::string &key) { return "maple-hunt:character:" + key; }

    Context connect() const
    {
        // 1500 ms becomes 1 s and 500000 µs.
        const timeval timeout{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
        Context c(redisConnectWithTimeout(host_.c_str(), port_, timeout));
        // hiredis reports a failure either as null or as a context with err set; the second kind
        // is freed by Context on return.
        if (!c || c->err)
            return nullptr;
        // The connect timeout covers connecting only; this one bounds the reads and writes of
        // later commands.
        redisSetTimeout(c.get(), timeout);
        // A new connection starts in database 0. The selection lasts as long as the connection, so
        // it is made once here and not again on reuse.
        if (db_ != 0) {
            ReplyPtr reply(static_cast<redisReply *>(redisCommand(c.get(), "SELECT %d", db_)));
            if (!reply || reply->type == REDIS_REPLY_ERROR)
                return nullptr;
        }
        return c;
    }

    Context take()
    {
        {
            // The lock ends with this block, so a slow connect() below does not hold up other
            // threads.
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Context c = std::move(idle_.back());
                idle_.pop_back();
                return c;
            }
        }
        return connect();
    }

    // A connection that failed a command is dropped (the next take connects anew).
    void give(Context c, bool healthy)
    {
        if (!healthy || c->err)
            return;
        // Beyond 64 idle connections, c is simply closed when it goes out of scope.
        const std::lock_guard lock(mutex_);
        if (idle_.size() < 64)
            idle_.push_back(std::move(c));
    }

    const Clock &clock_;
    std::string host_;
    int port_;
    int db_;
    int timeoutMs_;
    std::mutex mutex_;
    // Holds only connections nobody is using: a hiredis context must not be shared by two threads
    // at a time.
    std::vector<Context> idle_;
};

bool parseNumber(std::string_view text, int &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::unique_ptr<CharacterCache> makeRedisCache(const Clock &clock, const std::string &url, int timeoutMs,
                                               std::string *error)
{
    const auto fail = [&](const char *why) -> std::unique_ptr<CharacterCache> {
        if (error)
            *error = why;
        return nullptr;
    };
    constexpr std::string_view scheme = "redis://";
    std::string_view rest = url;
    if (rest.substr(0, scheme.size()) != scheme)
        return fail("the Redis URL must start with redis://");
    rest.remove_prefix(scheme.size());
    int db = 0;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        if (!parseNumber(rest.substr(slash + 1), db) || db < 0)
            return fail("the Redis database must be a number");
        rest = rest.substr(0, slash);
    }
    int port = 6379;
    std::string host(rest);
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        if (!parseNumber(rest.substr(colon + 1), port) || port < 1 || port > 65535)
            return fail("the Redis port must be a number from 1 to 65535");
        host = std::string(rest.substr(0, colon));
    }
    if (host.empty())
        return fail("the Redis URL names no host");
    return std::make_unique<RedisCache>(clock, host, port, db, timeoutMs);
}
