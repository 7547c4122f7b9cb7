#include "hunt.h"
#include <utility>

#include "nexon_decode.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <random>

namespace asio = boost::asio;

// The result of one fetch: the character, or the answer that reports the failure.
struct Hunt::Fetched {
    std::optional<CachedCharacter> entry;
    HuntAnswer failure;
};

// One fetch in progress for a name; every request for the name waits for it.
struct Hunt::Flight {
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void complete() = 0;
    };
    template <typename Handler> struct Holder final : Waiter {
        explicit Holder(Handler h)
            : handler(std::move(h))
        {
        }
        void complete() override
        {
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, std::move(handler));
        }
        Handler handler;
    };

    std::mutex mutex;
    bool done = false;
    Fetched result;
    std::vector<std::unique_ptr<Waiter>> waiters;

    template <typename Token> auto wait(Token &&token)
    {
        return asio::async_initiate<Token, void()>(
            [this](auto handler) {
                std::unique_lock lock(mutex);
                if (done) {
                    lock.unlock();
                    Holder<decltype(handler)>(std::move(handler)).complete();
                    return;
                }
                waiters.push_back(std::make_unique<Holder<decltype(handler)>>(std::move(handler)));
            },
            token);
    }

    void finish(Fetched fetched)
    {
        std::vector<std::unique_ptr<Waiter>> woken;
        {
            const std::lock_guard lock(mutex);
            result = std::move(fetched);
            done = true;
            woken.swap(waiters);
        }
        for (auto &waiter : woken)
            waiter->complete();
    }
};

namespace {

HuntAnswer failure(int status, const std::string &message, std::int64_t retryAfter = 0)
{
    return HuntAnswer{status, encodeError(message), 0, retryAfter};
}

} // namespace

Hunt::Hunt(asio::io_context &io, const Clock &clock, const grounds::Grounds &grounds, CharacterCache &cache,
           RateLimiter &limiter, const UpstreamClient &upstream, Metrics &metrics, HuntSettings settings)
    : io_(io)
    , clock_(clock)
    , grounds_(grounds)
    , cache_(cache)
    , limiter_(limiter)
    , upstream_(upstream)
    , metrics_(metrics)
    , settings_(settings)
{
}

Hunt::~Hunt() = default;

HuntAnswer Hunt::fromCharacter(const CachedCharacter &entry) const
{
    const Character &c = entry.character;
    const std::int64_t now = clock_.wallSeconds();
    const std::int64_t left = nextDailyRefresh(entry.fetched, settings_.refreshHourKst) - now;
    return HuntAnswer{200, encodeReply(c, grounds_), std::clamp<std::int64_t>(left, 1, 900), 0};
}

asio::awaitable<HuntAnswer> Hunt::answer(const HuntRequest &request)
{
    const std::string key = nicknameKey(request.name);
    const std::int64_t now = clock_.wallSeconds();
    if (const std::optional<CachedCharacter> cached = cache_.get(key)) {
        const bool fresh = now < nextDailyRefresh(cached->fetched, settings_.refreshHourKst) && now >= cached->fetched;
        // A manual refresh may go past the cache once the entry is a minute old, so a
        // name costs the key at most one fetch a minute however often it is refreshed.
        const bool bypass = request.refresh && now - cached->fetched >= settings_.refreshBypassSeconds;
        if (fresh && !bypass) {
            metrics_.cacheHit();
            co_return fromCharacter(*cached);
        }
    }
    metrics_.cacheMiss();

    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
        const std::lock_guard lock(mutex_);
        auto &slot = flights_[key];
        if (!slot) {
            slot = std::make_shared<Flight>();
            leader = true;
        }
        flight = slot;
    }
    if (leader) {
        // The fetch runs on its own, so a client that goes away does not end it for the others.
        asio::co_spawn(
            io_,
            [this, flight, key, name = request.name]() -> asio::awaitable<void> {
                Fetched fetched = co_await fetch(name);
                if (fetched.entry)
                    cache_.put(key, *fetched.entry, nextDailyRefresh(fetched.entry->fetched, settings_.refreshHourKst));
                {
                    const std::lock_guard lock(mutex_);
                    flights_.erase(key);
                }
                flight->finish(std::move(fetched));
            },
            asio::detached);
    } else {
        metrics_.sharedFetch();
    }
    co_await flight->wait(asio::use_awaitable);
    const Fetched &result = flight->result;
    if (!result.entry)
        co_return result.failure;
    co_return fromCharacter(*result.entry);
}

asio::awaitable<UpstreamAnswer> Hunt::call(const std::string &target)
{
    UpstreamAnswer answer = co_await upstream_.get(target);
    const bool serverFault = answer.status == 0 || answer.status >= 500;
    metrics_.upstream(answer.status == 200     ? Metrics::Upstream::Ok
                          : answer.status == 0 ? Metrics::Upstream::Transport
                                               : Metrics::Upstream::HttpError);
    if (!serverFault)
        co_return answer;
    // One retry after a random pause, if the key's limit has room for it now.
    thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<long> jitter(settings_.retryJitterMin.count(), settings_.retryJitterMax.count());
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(jitter(random)));
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const auto slot = limiter_.reserve(1);
    if (!slot) {
        metrics_.upstream(Metrics::Upstream::Refused);
        co_return answer;
    }
    if (const auto wait = *slot - clock_.steady(); wait > std::chrono::steady_clock::duration::zero()) {
        asio::steady_timer queue(co_await asio::this_coro::executor, wait);
        co_await queue.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    metrics_.upstream(Metrics::Upstream::Retry);
    UpstreamAnswer again = co_await upstream_.get(target);
    metrics_.upstream(again.status == 200     ? Metrics::Upstream::Ok
                          : again.status == 0 ? Metrics::Upstream::Transport
                                              : Metrics::Upstream::HttpError);
    co_return again;
}

asio::awaitable<Hunt::Fetched> Hunt::fetch(std::string name)
{
    constexpr int callsPerName = 4;
    const auto slot = limiter_.reserve(callsPerName);
    if (!slot) {
        metrics_.upstream(Metrics::Upstream::Refused);
        co_return Fetched{std::nullopt,
                          failure(503, "the service is at its NEXON Open API limit; try again shortly", 60)};
    }
    if (const auto wait = *slot - clock_.steady(); wait > std::chrono::steady_clock::duration::zero()) {
        asio::steady_timer queue(co_await asio::this_coro::executor, wait);
        boost::system::error_code ec;
        co_await queue.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }

    const auto upstreamFault = [](const char *what, const UpstreamAnswer &a) {
        if (a.status == 0)
            return failure(504, std::string("NEXON Open API unreachable (") + what + "): " + a.fault);
        if (a.status == 429)
            return failure(503, "the NEXON Open API refused the key's rate", 60);
        std::string message = std::string("NEXON Open API answered ") + std::to_string(a.status) + " to " + what;
        if (const std::string code = nexon::errorName(a.body); !code.empty())
            message += " (" + code + ")";
        return failure(502, message);
    };
    const auto decodeFault
        = [](const nexon::Fault &fault) { return failure(502, "unexpected NEXON Open API reply: " + fault.what); };

    const UpstreamAnswer id = co_await call("/id?character_name=" + percentEncode(name));
    if (id.status == 400 || id.status == 404)
        co_return Fetched{std::nullopt, failure(404, "no character of that name")};
    if (id.status != 200)
        co_return Fetched{std::nullopt, upstreamFault("id", id)};
    const auto ocid = nexon::ocid(id.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&ocid))
        co_return Fetched{std::nullopt, decodeFault(*fault)};
    const std::string query = "?ocid=" + percentEncode(std::get<std::string>(ocid));

    const UpstreamAnswer basicAnswer = co_await call("/character/basic" + query);
    if (basicAnswer.status != 200)
        co_return Fetched{std::nullopt, upstreamFault("character/basic", basicAnswer)};
    const auto basic = nexon::basic(basicAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&basic))
        co_return Fetched{std::nullopt, decodeFault(*fault)};
    const nexon::Basic &b = std::get<nexon::Basic>(basic);
    if (nicknameKey(b.name) != nicknameKey(name))
        co_return Fetched{std::nullopt, failure(502, "the NEXON Open API named another character")};

    const UpstreamAnswer statAnswer = co_await call("/character/stat" + query);
    if (statAnswer.status != 200)
        co_return Fetched{std::nullopt, upstreamFault("character/stat", statAnswer)};
    const auto power = nexon::combatPower(statAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&power))
        co_return Fetched{std::nullopt, decodeFault(*fault)};

    const UpstreamAnswer symbolAnswer = co_await call("/character/symbol-equipment" + query);
    if (symbolAnswer.status != 200)
        co_return Fetched{std::nullopt, upstreamFault("character/symbol-equipment", symbolAnswer)};
    const auto forces = nexon::symbolForces(symbolAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&forces))
        co_return Fetched{std::nullopt, decodeFault(*fault)};

    const nexon::Forces &f = std::get<nexon::Forces>(forces);
    Character character{b.name, b.job, b.level, std::get<std::int64_t>(power), f.arcane, f.authentic};
    co_return Fetched{CachedCharacter{std::move(character), clock_.wallSeconds()}, {}};
}
