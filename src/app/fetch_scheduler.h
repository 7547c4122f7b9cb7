#pragma once

#include "app/character_source.h"
#include "app/refresh_clock.h"

#include <functional>

class CharacterSettings;

// When the connected character is fetched, from whichever source: one fetch at a time, the
// waits after an answer or a failure (failures in a row back off from the source's first
// retry, doubling up to 15 minutes, until an answer or the player's 새로고침), the calls a
// source spends on the day's quota (counted in the settings; automatic fetches stop at nine
// tenths of the quota, the player's own when one more fetch could pass it), and the
// generation that drops the outcome of a fetch an invalidation has overtaken. What an
// outcome shows is the publisher's business. Main thread only.
class FetchScheduler {
public:
    static constexpr std::chrono::seconds longestRetry{15 * 60};

    struct Clocks {
        std::function<TimePoint()> now; // the waits' clock
        std::function<CalendarTime()> calendar; // the day the quota counts on
    };
    // Takes an outcome of the current generation; false when it no longer applies (the
    // level it was asked for has gone) and is dropped with nothing scheduled from it.
    using Publish = std::function<bool(const CharacterRequest &, const CharacterOutcome &)>;

    // `ended` follows every fetch's end, whether its outcome was published or dropped.
    FetchScheduler(CharacterSettings &settings, Clocks clocks, Publish publish, std::function<void()> ended);
    FetchScheduler(const FetchScheduler &) = delete;
    FetchScheduler &operator=(const FetchScheduler &) = delete;

    // Whether a fetch from `source` may start now: none runs, its wait is over and the
    // day's quota has room for it.
    bool due(const CharacterSource &source, bool manual) const;
    // Starts the fetch when due; false (and nothing changes) when not.
    bool start(CharacterSource &source, const CharacterRequest &request);

    // Drops the running fetch (its outcome will be dropped) and the waits: the next fetch
    // may start at once. Failures in a row still count.
    void restart();
    // The same for another character: failures in a row no longer count either.
    void startOver();

    bool fetching() const { return running_ != nullptr; }
    qint64 generation() const { return generation_; }
    TimePoint nextAutomatic() const { return nextAutomatic_; }
    TimePoint nextReload() const { return nextReload_; }
    // Failures since the last answer (or the player's 새로고침).
    int failuresInARow() const { return failures_; }

    // The calls of the day, the day's quota, and whether the quota holds the next fetch
    // from `source` back (the automatic one, or the player's).
    qint64 callsToday() const;
    qint64 dailyQuota() const;
    bool heldByQuota(const CharacterSource &source, bool manual) const;
    // Whole seconds (rounded up) until a fetch from `source` may start, 0 when it may now:
    // its wait, or the next day in Korea while the quota holds it back.
    qint64 secondsUntil(const CharacterSource &source, bool manual) const;

private:
    void ended(const CharacterSource &source, const CharacterRequest &request, qint64 generation,
               const CharacterOutcome &outcome);
    void schedule(const CharacterSource &source, const CharacterOutcome &outcome);

    CharacterSettings &settings_;
    Clocks clocks_;
    Publish publish_;
    std::function<void()> ended_;
    CharacterSource *running_ = nullptr;
    qint64 generation_ = 0;
    TimePoint nextAutomatic_ = distantPast;
    TimePoint nextReload_ = distantPast;
    int failures_ = 0;
};
