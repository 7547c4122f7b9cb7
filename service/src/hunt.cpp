#include "hunt.h"
#include <utility>

#include "rules/nexon_errors.h"
#include "rules/nexon_replies.h"

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <random>

namespace asio = boost::asio;
namespace nexon = rules::nexon;

namespace {

// The error an upstream answer names (its name empty when it names none); nothing for a 200.
std::optional<nexon::ApiError> upstreamError(const UpstreamAnswer &answer)
{
    return answer.status == 0 ? std::nullopt : nexon::errorOf(answer.status, answer.body);
}

// Whether the API refused the key's rate.
bool rateRefused(const UpstreamAnswer &answer)
{
    const std::optional<nexon::ApiError> error = upstreamError(answer);
    return answer.status == 429 || (error && error->kind == nexon::ErrorKind::RateExceeded);
}

} // namespace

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

std::string randomToken()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::to_string(random()) + std::to_string(random());
}

} // namespace

Hunt::Hunt(asio::io_context &io, const Clock &clock, const rules::Rules &grounds, HuntParts parts,
           HuntSettings settings)
    : io_(io)
    , clock_(clock)
    , grounds_(grounds)
    , parts_(parts)
    , settings_(settings)
{
}

Hunt::~Hunt() = default;

HuntAnswer Hunt::fromCharacter(const CachedCharacter &entry) const
{
    const Character &c = entry.character;
    const std::int64_t now = clock_.wallSeconds();
    const std::int64_t left = entry.fetched + settings_.cacheSeconds - now;
    return HuntAnswer{200, encodeReply(c, grounds_), std::clamp<std::int64_t>(left, 1, 900), 0};
}

HuntAnswer Hunt::fromEntry(const CachedCharacter &entry) const
{
    if (entry.missing)
        return failure(404, "no character of that name");
    return fromCharacter(entry);
}

std::int64_t Hunt::expiry(const CachedCharacter &entry) const
{
    return entry.fetched + (entry.missing ? settings_.missingSeconds : settings_.cacheSeconds);
}

bool Hunt::fresh(const CachedCharacter &entry) const
{
    const std::int64_t now = clock_.wallSeconds();
    return now >= entry.fetched && now < expiry(entry);
}

// What the caches hold for a request: its answer, or nothing when a fetch is needed, and
// the entry that still answers when a manual refresh cannot be fetched.
struct Hunt::Found {
    std::optional<HuntAnswer> answer;
    std::optional<CachedCharacter> fallback;
};

asio::awaitable<Hunt::Found> Hunt::fromCaches(const HuntRequest &request, const std::string &key)
{
    const std::int64_t now = clock_.wallSeconds();
    Found out;
    // A manual refresh may go past the cache once the entry is a minute old, so a name
    // costs the key at most one fetch a minute however often it is refreshed; the entry
    // still answers when that fetch cannot be made.
    const auto answerWith = [&](const CachedCharacter &entry) {
        if (!entry.missing && request.refresh && now - entry.fetched >= settings_.refreshBypassSeconds) {
            out.fallback = entry;
            return;
        }
        parts_.metrics.cacheHit();
        out.answer = fromEntry(entry);
    };
    if (const std::optional<CachedCharacter> cached = parts_.cache.get(key); cached && fresh(*cached)) {
        answerWith(*cached);
        co_return out;
    }
    if (!parts_.shared)
        co_return out;
    if (const std::optional<CachedCharacter> shared = co_await parts_.shared->get(key); shared && fresh(*shared)) {
        parts_.cache.put(key, *shared, expiry(*shared));
        answerWith(*shared);
        if (out.answer)
            parts_.metrics.sharedHit();
    }
    co_return out;
}

std::shared_ptr<Hunt::Flight> Hunt::board(const HuntRequest &request, const std::string &key, const std::string &client)
{
    std::shared_ptr<Flight> flight;
    {
        const std::lock_guard lock(mutex_);
        auto &slot = flights_[key];
        if (slot) {
            parts_.metrics.sharedFetch();
            return slot;
        }
        // Only a request that starts a fetch spends the client's budget of fetches.
        if (!parts_.misses.allow(client)) {
            flights_.erase(key);
            parts_.metrics.event(Metrics::Event::ClientMissRefused);
            return nullptr;
        }
        slot = std::make_shared<Flight>();
        flight = slot;
    }
    // The fetch runs on its own, so a client that goes away does not end it for the others;
    // whatever it throws ends as an answer, and its waiters are always woken.
    asio::co_spawn(io_, lead(request.name, key, request.refresh),
                   [this, flight, key](std::exception_ptr thrown, Fetched fetched) {
                       land(flight, key, thrown, std::move(fetched));
                   });
    return flight;
}

asio::awaitable<HuntAnswer> Hunt::answer(const HuntRequest &request, const std::string &client)
{
    const std::string key = nicknameKey(request.name);
    Found found = co_await fromCaches(request, key);
    if (found.answer)
        co_return std::move(*found.answer);
    parts_.metrics.cacheMiss();
    const std::shared_ptr<Flight> flight = board(request, key, client);
    if (!flight) {
        if (found.fallback)
            co_return fromCharacter(*found.fallback);
        co_return failure(429, "too many names this client has not asked for recently; try again later", 30);
    }
    co_await flight->wait(asio::use_awaitable);
    const Fetched &result = flight->result;
    if (!result.entry) {
        if (found.fallback && result.failure.status != 404)
            co_return fromCharacter(*found.fallback);
        co_return result.failure;
    }
    co_return fromEntry(*result.entry);
}

void Hunt::land(const std::shared_ptr<Flight> &flight, const std::string &key, std::exception_ptr thrown,
                Fetched fetched) noexcept
{
    const auto describe = [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &error) {
            return std::string(error.what());
        } catch (...) {
            return std::string("an exception of unknown type");
        }
    };
    if (thrown) {
        parts_.metrics.event(Metrics::Event::FetchException);
        parts_.log.warn("fetch", "the fetch of \"" + key + "\" failed: " + describe(thrown));
        fetched = Fetched{std::nullopt, failure(500, "internal error while fetching the character")};
    }
    try {
        if (fetched.entry)
            parts_.cache.put(key, *fetched.entry, expiry(*fetched.entry));
    } catch (...) {
        // The answer still goes to every waiter; only this instance's copy is lost.
        parts_.log.warn("fetch",
                        "the fetch of \"" + key + "\" could not be cached: " + describe(std::current_exception()));
    }
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = flights_.find(key); it != flights_.end() && it->second == flight)
            flights_.erase(it);
    }
    flight->finish(std::move(fetched));
}

asio::awaitable<Hunt::Fetched> Hunt::lead(std::string name, std::string key, bool refresh)
{
    SharedStore *shared = parts_.shared;
    if (!shared)
        co_return co_await fetch(std::move(name));
    const std::string token = randomToken();
    const std::int64_t started = clock_.wallSeconds();
    const auto leaseMs = static_cast<std::int64_t>(settings_.leaseTime.count());
    bool redisGone = false;
    for (int round = 0; round < 3; ++round) {
        SharedStore::Lease lease = SharedStore::Lease::Unknown;
        if (!redisGone)
            lease = co_await shared->lease(key, token, leaseMs);
        if (lease == SharedStore::Lease::Mine) {
            // Another instance may have stored the name and let its lease go just before
            // this one was taken: its entry then answers.
            if (auto stored = co_await shared->get(key);
                stored && fresh(*stored) && (!refresh || stored->fetched >= started)) {
                co_await shared->release(key, token);
                parts_.metrics.sharedFetch();
                co_return Fetched{std::move(stored), {}};
            }
        }
        // This instance fetches (also when Redis does not answer: the name is then fetched
        // by each instance that is asked, within the key's budget).
        if (lease != SharedStore::Lease::Theirs)
            co_return co_await fetchForAll(name, key, token, lease == SharedStore::Lease::Mine);
        if (std::optional<Fetched> theirs = co_await awaitOther(key, refresh, started, redisGone))
            co_return std::move(*theirs);
    }
    co_return Fetched{std::nullopt, failure(503, "another instance's fetch of this name did not finish", 5)};
}

asio::awaitable<Hunt::Fetched> Hunt::fetchForAll(const std::string &name, const std::string &key,
                                                 const std::string &token, bool leased)
{
    SharedStore &shared = *parts_.shared;
    Fetched fetched = co_await fetch(name);
    if (fetched.entry) {
        co_await shared.put(key, *fetched.entry, expiry(*fetched.entry) - clock_.wallSeconds() + 60);
    } else if (fetched.failure.status >= 500) {
        const SharedStore::Outcome outcome{fetched.failure.status,
                                           nlohmann::json::parse(fetched.failure.body, nullptr, false)
                                               .value("error", std::string("NEXON Open API fault")),
                                           fetched.failure.retryAfter};
        co_await shared.putOutcome(key, outcome, 5);
    }
    if (leased)
        co_await shared.release(key, token);
    co_return fetched;
}

asio::awaitable<std::optional<Hunt::Fetched>> Hunt::awaitOther(const std::string &key, bool refresh,
                                                               std::int64_t started, bool &redisGone)
{
    const auto deadline = std::chrono::steady_clock::now() + settings_.leaseTime;
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (std::chrono::steady_clock::now() < deadline) {
        pause.expires_after(settings_.pollInterval);
        boost::system::error_code ec;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        const SharedStore::Peek peek = co_await parts_.shared->peek(key);
        if (!peek.answered) {
            redisGone = true;
            co_return std::nullopt;
        }
        if (peek.entry && fresh(*peek.entry) && (!refresh || peek.entry->fetched >= started)) {
            parts_.metrics.sharedFetch();
            co_return Fetched{peek.entry, {}};
        }
        if (peek.outcome)
            co_return Fetched{std::nullopt,
                              failure(peek.outcome->status, peek.outcome->message, peek.outcome->retryAfter)};
        if (!peek.leased)
            co_return std::nullopt; // the holder gave up without a result: take the lease
    }
    co_return std::nullopt;
}

namespace {

Metrics::Upstream outcomeOf(const UpstreamAnswer &a)
{
    if (a.status == 200)
        return Metrics::Upstream::Ok;
    if (a.status != 0)
        return Metrics::Upstream::HttpError;
    if (a.kind == UpstreamAnswer::Fault::Malformed)
        return Metrics::Upstream::Malformed;
    return a.kind == UpstreamAnswer::Fault::Timeout ? Metrics::Upstream::Timeout : Metrics::Upstream::Transport;
}

} // namespace

asio::awaitable<UpstreamAnswer> Hunt::send(const std::string &target, bool patient, int &made)
{
    UpstreamGate gate = [this, patient] { return parts_.budget.claim(patient); };
    UpstreamAnswer answer = co_await parts_.upstream.get(target, std::move(gate));
    if (answer.kind == UpstreamAnswer::Fault::NotSent)
        co_return answer;
    ++made;
    parts_.metrics.upstream(outcomeOf(answer));
    if (answer.status != 200) {
        const std::optional<nexon::ApiError> error = upstreamError(answer);
        parts_.log.warn(
            "upstream",
            target.substr(0, target.find('?')) + ": "
                + (answer.status ? "HTTP " + std::to_string(answer.status) + " " + (error ? error->name : std::string())
                                 : answer.fault));
    }
    co_return answer;
}

asio::awaitable<UpstreamAnswer> Hunt::call(const std::string &target, int &made)
{
    UpstreamAnswer answer = co_await send(target, true, made);
    // One retry of a server fault or a lost call (never of a maintenance, a refusal, a
    // malformed reply or a call not sent), after a random pause, if the key's budget has
    // room for it now.
    const std::optional<nexon::ApiError> error = upstreamError(answer);
    const bool retry = (answer.status == 0 && answer.kind != UpstreamAnswer::Fault::Malformed
                        && answer.kind != UpstreamAnswer::Fault::NotSent)
        || (answer.status >= 500 && error && error->kind != nexon::ErrorKind::ApiMaintenance);
    if (!retry)
        co_return answer;
    thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<long> jitter(settings_.retryJitterMin.count(), settings_.retryJitterMax.count());
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(jitter(random)));
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const KeyBudget::Grant slot = co_await parts_.budget.reserve(1);
    if (!slot.granted)
        co_return answer;
    if (slot.at > clock_.steady()) {
        parts_.budget.giveBack(slot, 1);
        co_return answer;
    }
    int retried = 0;
    UpstreamAnswer again = co_await send(target, false, retried);
    if (retried == 0) {
        parts_.budget.giveBack(slot, 1);
        co_return answer;
    }
    parts_.metrics.upstream(Metrics::Upstream::Retry);
    co_return again;
}

asio::awaitable<Hunt::Fetched> Hunt::fetch(std::string name)
{
    constexpr int callsPerName = 4;
    const KeyBudget::Grant grant = co_await parts_.budget.reserve(callsPerName);
    if (!grant.granted)
        co_return Fetched{std::nullopt, failure(503, grant.refusal, grant.retryAfter)};
    int made = 0;
    Fetched out;
    std::exception_ptr thrown;
    try {
        out = co_await fetchWith(name, made);
    } catch (...) {
        thrown = std::current_exception();
    }
    // Calls reserved and not made (a name that does not exist ends after one) go back,
    // also when the fetch ended in an exception.
    parts_.budget.giveBack(grant, callsPerName - std::min(made, callsPerName));
    if (thrown)
        std::rethrow_exception(thrown);
    co_return out;
}

Hunt::Fetched Hunt::upstreamFault(const char *what, const UpstreamAnswer &a)
{
    const auto fault = [](int status, const std::string &message, std::int64_t retryAfter = 0) {
        return Fetched{std::nullopt, failure(status, message, retryAfter)};
    };
    if (a.status == 0) {
        if (a.kind == UpstreamAnswer::Fault::Malformed)
            return fault(502, std::string("unexpected NEXON Open API reply to ") + what + ": " + a.fault);
        if (a.kind == UpstreamAnswer::Fault::NotSent)
            return fault(503, "the service is at its NEXON Open API limit; try again shortly", 5);
        return fault(504, std::string("NEXON Open API unreachable (") + what + "): " + a.fault);
    }
    // The status alone says little (400 stands for many things): the error's name decides.
    const nexon::ApiError error = upstreamError(a).value_or(nexon::ApiError{});
    const std::string &name = error.name;
    if (rateRefused(a))
        return fault(503, "the NEXON Open API refused the key's rate; try again later",
                     a.retryAfter > 0 ? a.retryAfter : 60);
    switch (error.kind) {
    case nexon::ErrorKind::Preparing:
        return fault(503, "the NEXON Open API is preparing its data; try again later", 60);
    case nexon::ErrorKind::GameMaintenance:
        return fault(503, "the game is under maintenance; try again later", 600);
    case nexon::ErrorKind::ApiMaintenance:
        return fault(503, "the NEXON Open API is under maintenance; try again later", 600);
    default:
        break;
    }
    const bool keyRefused = error.kind == nexon::ErrorKind::InvalidKey || error.kind == nexon::ErrorKind::Forbidden;
    if (keyRefused)
        parts_.log.warn("upstream", "the NEXON Open API refused the service's key (" + name + "): check --key-file");
    std::string message = std::string("NEXON Open API answered ") + std::to_string(a.status) + " to " + what;
    if (error.kind == nexon::ErrorKind::InvalidKey)
        message += " (" + name + ": the service's API key is not valid)";
    else if (error.kind == nexon::ErrorKind::Forbidden)
        message += " (" + name + ": the service's API key may not use this)";
    else if (!name.empty())
        message += " (" + name + ")";
    return fault(502, message);
}

namespace {

// A reply that came back 200 but did not decode: no data yet, another character, or a shape
// the decoder does not take.
HuntAnswer decodeFailure(const nexon::Fault &fault)
{
    switch (fault.kind) {
    case nexon::Fault::Kind::NoData:
        return failure(404, "the NEXON Open API has no data for this character yet");
    case nexon::Fault::Kind::OtherCharacter:
        return failure(502, "the NEXON Open API named another character");
    case nexon::Fault::Kind::Malformed:
        break;
    }
    return failure(502, "unexpected NEXON Open API reply: " + fault.what);
}

} // namespace

asio::awaitable<Hunt::Fetched> Hunt::failedCall(const char *what, const UpstreamAnswer &a)
{
    // After the API refused the key's rate, every instance pauses its calls.
    if (rateRefused(a))
        co_await parts_.budget.backOff(a.retryAfter > 0 ? a.retryAfter : 60);
    co_return upstreamFault(what, a);
}

asio::awaitable<Hunt::Fetched> Hunt::fetchWith(const std::string &name, int &made)
{
    const UpstreamAnswer id = co_await call("/id?character_name=" + percentEncode(name), made);
    const std::optional<nexon::ApiError> idError = upstreamError(id);
    if (id.status == 400 && idError && idError->kind == nexon::ErrorKind::InvalidParameter) {
        // The name is valid by the game's rule, so the API's "invalid parameter" means no
        // character has it.
        CachedCharacter missing;
        missing.missing = true;
        missing.character.name = name;
        missing.fetched = clock_.wallSeconds();
        co_return Fetched{std::move(missing), {}};
    }
    if (id.status != 200)
        co_return co_await failedCall("id", id);
    const auto ocid = nexon::decodeOcid(id.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&ocid))
        co_return Fetched{std::nullopt, decodeFailure(*fault)};
    co_return co_await fetchCharacter(name, "?ocid=" + percentEncode(std::get<std::string>(ocid)), made);
}

asio::awaitable<Hunt::Fetched> Hunt::fetchCharacter(const std::string &name, const std::string &query, int &made)
{
    const UpstreamAnswer basicAnswer = co_await call("/character/basic" + query, made);
    if (basicAnswer.status != 200)
        co_return co_await failedCall("character/basic", basicAnswer);
    const auto basic = nexon::decodeBasic(basicAnswer.body, name);
    if (const auto *fault = std::get_if<nexon::Fault>(&basic))
        co_return Fetched{std::nullopt, decodeFailure(*fault)};
    const nexon::Basic &b = std::get<nexon::Basic>(basic);

    const UpstreamAnswer statAnswer = co_await call("/character/stat" + query, made);
    if (statAnswer.status != 200)
        co_return co_await failedCall("character/stat", statAnswer);
    const auto stat = nexon::decodeStat(statAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&stat))
        co_return Fetched{std::nullopt, decodeFailure(*fault)};
    // The reply's "power" is a number: a character whose stats name no 전투력 (a null list,
    // a day without data) is sent with 0.
    const std::int64_t power = std::get<nexon::Stat>(stat).power.value_or(0);

    const UpstreamAnswer symbolAnswer = co_await call("/character/symbol-equipment" + query, made);
    if (symbolAnswer.status != 200)
        co_return co_await failedCall("character/symbol-equipment", symbolAnswer);
    const auto symbols = nexon::decodeSymbols(symbolAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&symbols))
        co_return Fetched{std::nullopt, decodeFailure(*fault)};

    const nexon::Symbols &f = std::get<nexon::Symbols>(symbols);
    Character character{b.name, b.job, b.level, power, f.arcane, f.authentic};
    co_return Fetched{CachedCharacter{std::move(character), clock_.wallSeconds(), false}, {}};
}
