#pragma once

#include "rules/experience.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

// How fast a character is levelling, from the API's readings of its experience taken
// while the game runs (one with every look-up, about every 15 minutes).
namespace rules {

// One reading of the character's experience, as the API gave it.
struct ExperienceReading {
    std::chrono::sys_seconds at; // when it was read
    std::int64_t level = 0;
    std::optional<std::int64_t> exp; // character_exp: within the level
    std::optional<std::int64_t> apiThousandths; // character_exp_rate in thousandths of a percent
    friend bool operator==(const ExperienceReading &, const ExperienceReading &) = default;
};

// What the card shows of the progress at the newest reading.
struct LevelProgress {
    std::chrono::sys_seconds at; // the newest reading's time
    std::int64_t level = 0;
    // The level's share in thousandths of a percent: the table's, or the API's where the
    // table disagrees with it; nothing where neither is known (and at the highest level).
    std::optional<std::int64_t> thousandths;
    // The newest reading's level where the table and the API's share disagree: the table
    // is not the game's there, so no pace or time is estimated.
    std::optional<std::int64_t> disagreeingLevel;
    // Experience an hour, once two readings far enough apart differ (see LevelPace).
    std::optional<double> expPerHour;
    // The same as a share of the current level's need, in thousandths of a percent an hour.
    std::optional<double> thousandthsPerHour;
    // The time to the next level at that pace.
    std::optional<std::chrono::seconds> toNextLevel;
    friend bool operator==(const LevelProgress &, const LevelProgress &) = default;
};

// The readings of the day and the pace they show. Experience is compared as totals (every
// level below in full plus the experience within the level), so a level-up between two
// readings keeps the pace. A pace needs two readings at least `shortestSpan` apart whose
// totals differ: the newest, and the latest reading at least that much older whose total
// is not the newest's. So the span is about half an hour while the character gains (a
// change of ground or a break shows within that), half an hour outlasts the API's own
// delay of about 15 minutes, and a gap in the readings (a failed look-up, the program
// restarted) loses no pace: the rule looks as far back as the readings kept.
class LevelPace {
public:
    static constexpr std::chrono::minutes shortestSpan{30};
    // Readings are kept for a day, and no more than this many (a look-up every 15 minutes
    // makes 96 a day).
    static constexpr std::chrono::hours kept{24};
    static constexpr std::size_t mostReadings = 200;

    // Takes a reading in. One older than the newest is dropped; one at the same time
    // replaces it. Readings older than `kept` before the newest are forgotten.
    void add(const ExperienceReading &reading);
    // Forgets every reading (another character).
    void clear() { readings_.clear(); }
    bool empty() const { return readings_.empty(); }
    const std::deque<ExperienceReading> &readings() const { return readings_; }

    // The progress at the newest reading; nothing before the first.
    std::optional<LevelProgress> progress(const ExperienceTable &table) const;

private:
    std::deque<ExperienceReading> readings_; // oldest first
};

} // namespace rules
