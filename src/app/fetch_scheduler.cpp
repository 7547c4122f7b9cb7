#include "app/fetch_scheduler.h"

#include "app/api_call_count.h"
#include "app/character_settings.h"

#include <algorithm>

namespace {

// The wait after the n-th failure in a row (n from 1): the first retry, doubled for each
// failure before it, never longer than the longest retry.
std::chrono::seconds backOff(std::chrono::seconds first, int failures)
{
    std::chrono::seconds wait = first;
    for (int n = 1; n < failures && wait < FetchScheduler::longestRetry; ++n)
        wait *= 2;
    return std::min(wait, FetchScheduler::longestRetry);
}

qint64 wholeSecondsFrom(TimePoint now, TimePoint when)
{
    if (when <= now)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return (left + 999) / 1000;
}

} // namespace

FetchScheduler::FetchScheduler(CharacterSettings &settings, Clocks clocks, Publish publish, std::function<void()> ended)
    : settings_(settings)
    , clocks_(std::move(clocks))
    , publish_(std::move(publish))
    , ended_(std::move(ended))
{
}

qint64 FetchScheduler::callsToday() const
{
    return settings_.callsOn(clocks_.calendar());
}

qint64 FetchScheduler::dailyQuota() const
{
    return settings_.dailyQuota();
}

bool FetchScheduler::heldByQuota(const CharacterSource &source, bool manual) const
{
    const int calls = source.pace().mostCallsPerFetch;
    if (calls <= 0)
        return false;
    const qint64 quota = dailyQuota();
    // The last tenth is kept for the player's own refreshes (and for other programs the
    // player runs with the same key).
    const qint64 limit = manual ? quota : quota - quota / 10;
    return callsToday() + calls > limit;
}

bool FetchScheduler::due(const CharacterSource &source, bool manual) const
{
    if (fetching() || heldByQuota(source, manual))
        return false;
    return clocks_.now() >= (manual ? nextReload_ : nextAutomatic_);
}

qint64 FetchScheduler::secondsUntil(const CharacterSource &source, bool manual) const
{
    const qint64 wait = wholeSecondsFrom(clocks_.now(), manual ? nextReload_ : nextAutomatic_);
    if (!heldByQuota(source, manual))
        return wait;
    return std::max<qint64>(wait, ApiCallCount::untilNextDay(clocks_.calendar()).count());
}

bool FetchScheduler::start(CharacterSource &source, const CharacterRequest &request)
{
    if (!due(source, request.manual))
        return false;
    // The player's 새로고침 starts a new chain: a failure of it waits the first retry only.
    if (request.manual)
        failures_ = 0;
    running_ = &source;
    source.fetch(request,
                 CharacterSource::Reports{
                     [this] { settings_.addCall(clocks_.calendar()); },
                     [this, &source, request, generation = generation_](const CharacterOutcome &outcome) {
                         ended(source, request, generation, outcome);
                     },
                 });
    return true;
}

void FetchScheduler::ended(const CharacterSource &source, const CharacterRequest &request, qint64 generation,
                           const CharacterOutcome &outcome)
{
    // After an invalidation running_ may already be a newer fetch's: it stays.
    if (generation == generation_) {
        running_ = nullptr;
        if (publish_(request, outcome))
            schedule(source, outcome);
    }
    if (ended_)
        ended_();
}

void FetchScheduler::schedule(const CharacterSource &source, const CharacterOutcome &outcome)
{
    const CharacterSource::Pace pace = source.pace();
    const TimePoint now = clocks_.now();
    if (const auto *found = std::get_if<CharacterFound>(&outcome)) {
        failures_ = 0;
        nextAutomatic_ = now + found->ttl.value_or(pace.fresh);
        nextReload_ = now + pace.reloadAfterAnswer;
        return;
    }
    ++failures_;
    const std::chrono::seconds wait
        = std::max(backOff(pace.firstRetry, failures_), std::get<CharacterFailure>(outcome).leastWait());
    nextAutomatic_ = now + wait;
    nextReload_ = now + std::min(wait, pace.reloadAfterFailure);
}

void FetchScheduler::restart()
{
    ++generation_;
    if (running_) {
        // The cancelled fetch still reports once; its outcome meets the new generation.
        CharacterSource *running = running_;
        running_ = nullptr;
        running->cancel();
    }
    nextAutomatic_ = distantPast;
    nextReload_ = distantPast;
}

void FetchScheduler::startOver()
{
    restart();
    failures_ = 0;
}
