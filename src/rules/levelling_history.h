#pragma once

#include "rules/experience.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// A character's levelling over the last days, from the API's dated data: the character as
// it stood at the end of each past day (GET /character/basic?date=YYYY-MM-DD), one call a
// day, and its latest reading for today. The API has no history or "gained today" of its
// own.
namespace rules {

using Day = std::chrono::sys_days;

// The day (in Korea, UTC+9 all year) a time falls on: the API's dates and its daily quota
// both turn at midnight there.
Day koreanDay(std::chrono::sys_seconds at);
// "2026-12-17"; and the day such a text names (nothing for anything else).
std::string dayText(Day day);
std::optional<Day> dayFromText(std::string_view text);

// The character at the end of a day: its level and the experience within it.
struct DayEnd {
    std::int64_t level = 0;
    std::int64_t exp = 0;
    friend bool operator==(const DayEnd &, const DayEnd &) = default;
};
// What a dated call told of a day: the character's day end, or nothing for a day without
// data (before the character existed, or a day the API has nothing for).
using DayRecord = std::optional<DayEnd>;

// The dated calls the history still needs: the past days of the last `span` days ending
// today whose data is out (a day's data is there from 02:00 in Korea the next day; none
// before 2023-12-21) and not yet known, the newest first, at most `most` of them.
struct HistoryPlan {
    static constexpr int shortSpan = 7;
    static constexpr int longSpan = 30;
    static constexpr std::size_t mostCalls = 30;
    static Day firstDayWithData();
    static std::vector<Day> daysToAsk(std::chrono::sys_seconds now, int span, const std::set<Day> &known,
                                      std::size_t most = mostCalls);
};

// The experience gained on one day: the day's end against the day before's (today: the
// latest reading against yesterday's end).
struct DayGain {
    Day day;
    std::optional<std::int64_t> gained; // nothing where either end is not known
    bool today = false; // today so far
    std::optional<std::int64_t> levelAtEnd;
};

struct LevellingSummary {
    std::vector<DayGain> days; // `span` days, oldest first, today last
    // The mean gain of the past days among them with a gain known (today, not over yet,
    // is left out), and how many days that is.
    std::optional<double> dailyAverage;
    int averagedDays = 0;
    // The character now: the latest reading, else the last day end known.
    std::optional<std::int64_t> currentTotal;
    std::optional<std::int64_t> currentLevel;
};

// The last `span` days ending `today` from the day records and, when known, today's
// latest reading.
LevellingSummary summarize(const ExperienceTable &table, const std::map<Day, DayRecord> &days,
                           const std::optional<DayEnd> &latest, Day today, int span);

// When `level` is reached at `dailyAverage` a day from `total`: `today` when it already
// is, else today plus the days it takes (a part of a day counting as a whole one);
// nothing without a positive average or for a level outside 2-300.
std::optional<Day> dayReaching(const ExperienceTable &table, std::int64_t total, std::int64_t level,
                               double dailyAverage, Day today);

} // namespace rules
