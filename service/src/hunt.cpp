/*
 * Answers a lookup for one character name from the local cache, then the shared store, then four
 * calls to the upstream API. Requests for the same name join one Flight: the first starts lead(),
 * which arranges between instances who fetches, and land() stores the result, removes the flight
 * and wakes the waiters, in that order. fetch() reserves the key's budget around fetchWith(),
 * which makes the calls through call(). Failures travel as ready HuntAnswers rather than
 * exceptions. The flights map is guarded by the Hunt's mutex and a flight's state by its own, and
 * neither is held across a suspension.
 */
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
    // Status 0 means no usable HTTP reply came back, so there is no error body to read; the fault
    // kind in the answer describes it instead.
    return answer.status == 0 ? std::nullopt : nexon::errorOf(answer.status, answer.body);
}

// Whether the API refused the key's rate.
bool rateRefused(const UpstreamAnswer &answer)
{
    const std::optional<nexon::ApiError> error = upstreamError(answer);
    // Either sign is enough: a 429 whose body names no error, or the rate error's name under
    // another status.
    return answer.status == 429 || (error && error->kind == nexon::ErrorKind::RateExceeded);
}

} // namespace

// The result of one fetch: the character, or the answer that reports the failure.
struct Hunt::Fetched {
    // A name that no character has is also an entry, with `missing` set, so it is cached like a
    // found one. `failure` has meaning only when this is empty.
    std::optional<CachedCharacter> entry;
    HuntAnswer failure;
};

// One fetch in progress for a name; every request for the name waits for it.
struct Hunt::Flight {
    // Completion handlers have a different type for each kind of token, so they are kept behind
    // this base in one list.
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
            // The executor is read before the handler is moved away. Posting, rather than calling
            // the handler here, resumes the waiter on its own executor and never inside finish()
            // or wait().
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, std::move(handler));
        }
        Handler handler;
    };

    std::mutex mutex;
    bool done = false;
    // Written once, under the mutex, before `done` is set. After that nothing changes it, so a
    // woken waiter reads it without the lock.
    Fetched result;
    std::vector<std::unique_ptr<Waiter>> waiters;

    template <typename Token> auto wait(Token &&token)
    {
        return asio::async_initiate<Token, void()>(
            [this](auto handler) {
                // Testing `done` and joining the list happen under one lock. Otherwise finish()
                // could run between the two, and a handler added after it emptied the list would
                // never be woken.
                std::unique_lock lock(mutex);
                if (done) {
                    lock.unlock();
                    // The fetch has already ended, as it may between answer() leaving the map's
                    // lock and waiting here, so the handler is posted at once.
                    Holder<decltype(handler)>(std::move(handler)).complete();
                    return;
                }
                waiters.push_back(std::make_unique<Holder<decltype(handler)>>(std::move(handler)));
            },
            token);
    }

    void finish(Fetched fetched)
    {
        // The waiters are moved out under the lock and completed after it is released, so no
        // handler is posted while the mutex is held.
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
    // The third figure is the time a reply may be reused, which fromCharacter() computes for a
    // success; a failure carries 0. The last is the wait suggested before trying again, 0 for
    // none.
    return HuntAnswer{status, encodeError(message), 0, retryAfter};
}

std::string randomToken()
{
    // One generator for each thread, seeded on its first use, so concurrent fetches need no lock
    // for it.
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
    // Seconds until the entry expires: fetched at 1000 with cacheSeconds 600, at 1200 it has 400
    // left. The clamp below keeps the figure from 1 to 900, so an entry that expired meanwhile,
    // such as a refresh's fallback, still gives 1 and not a negative number.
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
    // Counted from the fetch, not from when a copy was stored, so passing an entry between the
    // shared store and the local cache does not lengthen its life.
    return entry.fetched + (entry.missing ? settings_.missingSeconds : settings_.cacheSeconds);
}

bool Hunt::fresh(const CachedCharacter &entry) const
{
    const std::int64_t now = clock_.wallSeconds();
    // An entry fetched later than now counts as stale too: the wall clock can be set back, and a
    // shared entry carries the time of the instance that stored it. At the very second of expiry
    // the entry is already stale.
    return now >= entry.fetched && now < expiry(entry);
}

asio::awaitable<HuntAnswer> Hunt::answer(const HuntRequest &request, const std::string &client)
{
    const std::string key = nicknameKey(request.name);
    const std::int64_t now = clock_.wallSeconds();
    // A manual refresh may go past the cache once the entry is a minute old, so a name
    // costs the key at most one fetch a minute however often it is refreshed; the entry
    // still answers when that fetch cannot be made.
    std::optional<CachedCharacter> fallback;
    const auto usable = [&](const CachedCharacter &entry) {
        // A missing name is answered from the cache even on a refresh, until its own expiry. When
        // this returns false it has also kept the entry as the fallback, so the two branches below
        // need not do so.
        if (entry.missing || !request.refresh || now - entry.fetched < settings_.refreshBypassSeconds)
            return true;
        fallback = entry;
        return false;
    };
    // A fresh local entry that a refresh goes past leads straight to the fetch: the shared store
    // is asked here only when the local cache has nothing fresh.
    if (const std::optional<CachedCharacter> cached = parts_.cache.get(key); cached && fresh(*cached)) {
        if (usable(*cached)) {
            parts_.metrics.cacheHit();
            co_return fromEntry(*cached);
        }
    } else if (parts_.shared) {
        if (const std::optional<CachedCharacter> shared = co_await parts_.shared->get(key); shared && fresh(*shared)) {
            parts_.cache.put(key, *shared, expiry(*shared));
            if (usable(*shared)) {
                parts_.metrics.cacheHit();
                co_return fromEntry(*shared);
            }
        }
    }
    parts_.metrics.cacheMiss();

    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
        // Looking up the name and claiming its slot are one step under the lock, so two requests
        // arriving together cannot both become the leader. The lock ends with this block, before
        // the fetch is spawned and awaited.
        const std::lock_guard lock(mutex_);
        auto &slot = flights_[key];
        if (!slot) {
            // Only a request that starts a fetch spends the client's budget of fetches.
            if (!parts_.misses.allow(client)) {
                // The lookup above has already inserted an empty slot. Without this erase the map
                // would keep one for a refused name, as no flight would land to remove it. `slot`
                // dangles from here on.
                flights_.erase(key);
                parts_.metrics.event(Metrics::Event::ClientMissRefused);
                if (fallback)
                    co_return fromCharacter(*fallback);
                co_return failure(429, "too many names this client has not asked for recently; try again later", 30);
            }
            slot = std::make_shared<Flight>();
            leader = true;
        }
        flight = slot;
    }
    // lead() takes the name and key by value because it may outlive this request. The handler
    // holds a share of the flight, so the flight lives until land() has finished it even if every
    // waiter has gone.
    if (leader) {
        // The fetch runs on its own, so a client that goes away does not end it for the
        // others; whatever it throws ends as an answer, and its waiters are always woken.
        asio::co_spawn(io_, lead(request.name, key, request.refresh),
                       [this, flight, key](std::exception_ptr thrown, Fetched fetched) {
                           land(flight, key, thrown, std::move(fetched));
                       });
    } else {
        parts_.metrics.sharedFetch();
    }
    co_await flight->wait(asio::use_awaitable);
    const Fetched &result = flight->result;
    if (!result.entry) {
        // A refresh that fails falls back to the entry it went past, so a 503 or 504 does not hide
        // a character still known. A 404 is passed on, since there the API did answer about the
        // name.
        if (fallback && result.failure.status != 404)
            co_return fromCharacter(*fallback);
        co_return result.failure;
    }
    co_return fromEntry(*result.entry);
}

// The result is cached before the flight leaves the map, so a request that looks in the cache
// after the removal finds the entry instead of starting another fetch. Waiters are woken last.
// Being noexcept, an exception escaping from here would end the process.
void Hunt::land(const std::shared_ptr<Flight> &flight, const std::string &key, std::exception_ptr thrown,
                Fetched fetched) noexcept
{
    const auto describe = [](std::exception_ptr e) {
        // An exception_ptr gives no access to its message, so it is rethrown here and caught by
        // type.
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
        // After an exception `fetched` holds no result, so it is replaced with a 500 that waiters
        // can be given.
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
        // The comparison makes sure that a flight removes itself and not another one registered
        // under the same name.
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
    // The same token takes the lease and releases it, in all rounds, so it identifies this fetch
    // as the holder.
    const std::string token = randomToken();
    // For a refresh, a stored entry counts only if fetched from this moment on. With a start at
    // 1000, one fetched at 940 may still be fresh but is what the refresh wants to go past; one
    // fetched at 1003 by another instance serves.
    const std::int64_t started = clock_.wallSeconds();
    const auto leaseMs = static_cast<std::int64_t>(settings_.leaseTime.count());
    // A round ends in a result, or with the other holder gone, Redis silent or leaseTime over; the
    // next one tries for the lease again. The limit of three keeps a request from waiting forever
    // behind holders that leave nothing.
    for (int round = 0; round < 3; ++round) {
        const SharedStore::Lease lease = co_await shared->lease(key, token, leaseMs);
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
        if (lease != SharedStore::Lease::Theirs) {
            // This instance fetches (also when Redis does not answer: the name is then
            // fetched by each instance that is asked, within the key's budget).
            Fetched fetched = co_await fetch(name);
            if (fetched.entry) {
                // Stored for 60 seconds past expiry: fetched at 1000 with cacheSeconds 600 and
                // stored at 1002, that is 1600 - 1002 + 60 = 658. fresh() still decides whether it
                // may answer. The entry is stored before the lease is released, so an instance
                // that sees the lease gone can find it.
                co_await shared->put(key, *fetched.entry, expiry(*fetched.entry) - clock_.wallSeconds() + 60);
            } else if (fetched.failure.status >= 500) {
                // Faults from 500 up are left for the waiting instances, which would otherwise
                // take the lease and repeat the failing calls. The message is read back out of the
                // encoded body because the waiting side encodes it again. A 404 is not shared this
                // way.
                const SharedStore::Outcome outcome{fetched.failure.status,
                                                   nlohmann::json::parse(fetched.failure.body, nullptr, false)
                                                       .value("error", std::string("NEXON Open API fault")),
                                                   fetched.failure.retryAfter};
                co_await shared->putOutcome(key, outcome, 5);
            }
            if (lease == SharedStore::Lease::Mine)
                co_await shared->release(key, token);
            co_return fetched;
        }
        // Another instance fetches the name: wait for what it leaves.
        const auto deadline = std::chrono::steady_clock::now() + settings_.leaseTime;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        bool again = false;
        while (!again && std::chrono::steady_clock::now() < deadline) {
            pause.expires_after(settings_.pollInterval);
            boost::system::error_code ec;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            const SharedStore::Peek peek = co_await shared->peek(key);
            if (!peek.answered)
                break; // Redis is gone: the next round fetches here
            // The entry is looked at before the outcome and the lease, so a result already stored
            // wins over a lease that has just ended.
            if (peek.entry && fresh(*peek.entry) && (!refresh || peek.entry->fetched >= started)) {
                parts_.metrics.sharedFetch();
                co_return Fetched{peek.entry, {}};
            }
            if (peek.outcome)
                co_return Fetched{std::nullopt,
                                  failure(peek.outcome->status, peek.outcome->message, peek.outcome->retryAfter)};
            again = !peek.leased; // the holder gave up without a result: take the lease
        }
    }
    co_return Fetched{std::nullopt, failure(503, "another instance's fetch of this name did not finish", 5)};
}

asio::awaitable<UpstreamAnswer> Hunt::call(const std::string &target, int &made)
{
    const auto outcome = [](const UpstreamAnswer &a) {
        if (a.status == 200)
            return Metrics::Upstream::Ok;
        if (a.status != 0)
            return Metrics::Upstream::HttpError;
        if (a.kind == UpstreamAnswer::Fault::Malformed)
            return Metrics::Upstream::Malformed;
        return a.kind == UpstreamAnswer::Fault::Timeout ? Metrics::Upstream::Timeout : Metrics::Upstream::Transport;
    };
    // Counted before the call, so one that ends in an exception is still treated as made and its
    // share of the budget is not given back. The retry below is not counted here, as it has a
    // reservation of its own.
    ++made;
    UpstreamAnswer answer = co_await parts_.upstream.get(target);
    parts_.metrics.upstream(outcome(answer));
    const std::optional<nexon::ApiError> error = upstreamError(answer);
    if (answer.status != 200)
        parts_.log.warn(
            "upstream",
            target.substr(0, target.find('?')) + ": "
                + (answer.status ? "HTTP " + std::to_string(answer.status) + " " + (error ? error->name : std::string())
                                 : answer.fault));
    // One retry of a server fault or a lost call (never of a maintenance, a refusal or a
    // malformed reply), after a random pause, if the key's budget has room for it now.
    const bool retry = (answer.status == 0 && answer.kind != UpstreamAnswer::Fault::Malformed)
        || (answer.status >= 500 && error && error->kind != nexon::ErrorKind::ApiMaintenance);
    if (!retry)
        co_return answer;
    // The random pause spreads out retries of calls that failed at the same moment. Its engine is
    // kept for each thread and so needs no lock.
    thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<long> jitter(settings_.retryJitterMin.count(), settings_.retryJitterMax.count());
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(jitter(random)));
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const KeyBudget::Grant slot = co_await parts_.budget.reserve(1);
    // A grant may name a later moment. A retry is made only if its slot is due already; one due in
    // 200 ms is given back and the first answer stands.
    if (!slot.granted || slot.at - clock_.steady() > std::chrono::milliseconds(0)) {
        co_await parts_.budget.giveBack(slot, 1);
        co_return answer;
    }
    parts_.metrics.upstream(Metrics::Upstream::Retry);
    UpstreamAnswer again = co_await parts_.upstream.get(target);
    parts_.metrics.upstream(outcome(again));
    // The second answer is final, whether better than the first or not: there is no third attempt.
    co_return again;
}

asio::awaitable<Hunt::Fetched> Hunt::fetch(std::string name)
{
    // One call each for the id, the basic data, the stats and the symbols. Reserving them together
    // means a fetch does not start with budget for only part of a character.
    constexpr int callsPerName = 4;
    const KeyBudget::Grant grant = co_await parts_.budget.reserve(callsPerName);
    if (!grant.granted)
        co_return Fetched{std::nullopt, failure(503, grant.refusal, grant.retryAfter)};
    // The budget grants calls for a given moment, perhaps ahead of now, and leaves the waiting to
    // the caller.
    if (const auto wait = grant.at - clock_.steady(); wait > std::chrono::steady_clock::duration::zero()) {
        asio::steady_timer queue(co_await asio::this_coro::executor, wait);
        boost::system::error_code ec;
        co_await queue.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Counts the calls as call() starts them. A name without a character ends with 1, so 4 - 1 = 3
    // go back; a full fetch gives back 0.
    int made = 0;
    Fetched out;
    std::exception_ptr thrown;
    try {
        out = co_await fetchWith(name, made);
    } catch (...) {
        // The exception is kept and rethrown further down because a coroutine may not co_await
        // inside a catch handler, and giving calls back has to be awaited.
        thrown = std::current_exception();
    }
    // Calls reserved and not made (a name that does not exist ends after one) go back,
    // also when the fetch ended in an exception.
    co_await parts_.budget.giveBack(grant, callsPerName - std::min(made, callsPerName));
    if (thrown)
        std::rethrow_exception(thrown);
    co_return out;
}

// Turns an answer other than 200 into what the client is told. The order matters: no HTTP reply
// first, then a refused rate, then the named conditions that pass with time (503 with a wait), and
// whatever is left is a 502.
Hunt::Fetched Hunt::upstreamFault(const char *what, const UpstreamAnswer &a)
{
    const auto fault = [](int status, const std::string &message, std::int64_t retryAfter = 0) {
        return Fetched{std::nullopt, failure(status, message, retryAfter)};
    };
    if (a.status == 0) {
        if (a.kind == UpstreamAnswer::Fault::Malformed)
            return fault(502, std::string("unexpected NEXON Open API reply to ") + what + ": " + a.fault);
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
    // A refused key does not mend by waiting, so it is logged for the operator and the client gets
    // a 502 without a time to retry.
    const bool keyRefused = error.kind == nexon::ErrorKind::InvalidKey || error.kind == nexon::ErrorKind::Forbidden;
    if (keyRefused)
        parts_.log.warn("upstream", "the NEXON Open API refused the service's key (" + name + "): check --key-file");
    // For example, a 500 that names no error on the stats call reads "NEXON Open API answered 500
    // to character/stat"; a named error is added in brackets.
    std::string message = std::string("NEXON Open API answered ") + std::to_string(a.status) + " to " + what;
    if (error.kind == nexon::ErrorKind::InvalidKey)
        message += " (" + name + ": the service's API key is not valid)";
    else if (error.kind == nexon::ErrorKind::Forbidden)
        message += " (" + name + ": the service's API key may not use this)";
    else if (!name.empty())
        message += " (" + name + ")";
    return fault(502, message);
}

asio::awaitable<Hunt::Fetched> Hunt::fetchWith(const std::string &name, int &made)
{
    const auto decodeFault = [](const nexon::Fault &fault) {
        switch (fault.kind) {
        case nexon::Fault::Kind::NoData:
            // This 404 is a failure and not a missing entry, so it is not cached and a later
            // request asks the API again.
            return Fetched{std::nullopt, failure(404, "the NEXON Open API has no data for this character yet")};
        case nexon::Fault::Kind::OtherCharacter:
            return Fetched{std::nullopt, failure(502, "the NEXON Open API named another character")};
        case nexon::Fault::Kind::Malformed:
            break;
        }
        return Fetched{std::nullopt, failure(502, "unexpected NEXON Open API reply: " + fault.what)};
    };
    // After the API refused the key's rate, every instance pauses its calls.
    const auto refused = [this](const UpstreamAnswer &a) -> asio::awaitable<void> {
        // Awaited before the failure is returned, so the pause is in place before this fetch ends
        // and others can start. The API's own wait is used when it gives one, else 60 seconds.
        if (rateRefused(a))
            co_await parts_.budget.backOff(a.retryAfter > 0 ? a.retryAfter : 60);
    };

    // The calls run one after another because the last three need the id this one returns. Each
    // failure returns at once, which leaves `made` low and lets fetch() give back the calls not
    // reached.
    const UpstreamAnswer id = co_await call("/id?character_name=" + percentEncode(name), made);
    const std::optional<nexon::ApiError> idError = upstreamError(id);
    if (id.status == 400 && idError && idError->kind == nexon::ErrorKind::InvalidParameter) {
        // The name is valid by the game's rule, so the API's "invalid parameter" means no
        // character has it.
        CachedCharacter missing;
        // Returned as an entry so that the absence is remembered for missingSeconds, here and in
        // the shared store, and repeated requests for the name cost no calls.
        missing.missing = true;
        missing.character.name = name;
        missing.fetched = clock_.wallSeconds();
        co_return Fetched{std::move(missing), {}};
    }
    if (id.status != 200) {
        co_await refused(id);
        co_return upstreamFault("id", id);
    }
    const auto ocid = nexon::decodeOcid(id.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&ocid))
        co_return decodeFault(*fault);
    const std::string query = "?ocid=" + percentEncode(std::get<std::string>(ocid));

    const UpstreamAnswer basicAnswer = co_await call("/character/basic" + query, made);
    if (basicAnswer.status != 200) {
        co_await refused(basicAnswer);
        co_return upstreamFault("character/basic", basicAnswer);
    }
    const auto basic = nexon::decodeBasic(basicAnswer.body, name);
    if (const auto *fault = std::get_if<nexon::Fault>(&basic))
        co_return decodeFault(*fault);
    // Refers into `basic`, which stays in the coroutine's frame across the awaits below, so it is
    // still valid when the character is built.
    const nexon::Basic &b = std::get<nexon::Basic>(basic);

    const UpstreamAnswer statAnswer = co_await call("/character/stat" + query, made);
    if (statAnswer.status != 200) {
        co_await refused(statAnswer);
        co_return upstreamFault("character/stat", statAnswer);
    }
    const auto stat = nexon::decodeStat(statAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&stat))
        co_return decodeFault(*fault);
    // The reply's "power" is a number: a character whose stats name no 전투력 (a null list,
    // a day without data) is sent with 0.
    const std::int64_t power = std::get<nexon::Stat>(stat).power.value_or(0);

    const UpstreamAnswer symbolAnswer = co_await call("/character/symbol-equipment" + query, made);
    if (symbolAnswer.status != 200) {
        co_await refused(symbolAnswer);
        co_return upstreamFault("character/symbol-equipment", symbolAnswer);
    }
    const auto symbols = nexon::decodeSymbols(symbolAnswer.body);
    if (const auto *fault = std::get_if<nexon::Fault>(&symbols))
        co_return decodeFault(*fault);

    const nexon::Symbols &f = std::get<nexon::Symbols>(symbols);
    Character character{b.name, b.job, b.level, power, f.arcane, f.authentic};
    // Stamped after the last call, so the entry's lifetime starts when its data is complete. The
    // name stored is the one in the API's reply, not the spelling requested.
    co_return Fetched{CachedCharacter{std::move(character), clock_.wallSeconds(), false}, {}};
}
