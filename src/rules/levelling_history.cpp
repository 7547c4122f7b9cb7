#include "rules/levelling_history.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rules {

namespace {

using namespace std::chrono;

constexpr hours koreaOffset{9};
// A past day's data is out from this time of the next day in Korea.
constexpr hours dayDataOut{2};

} // namespace

Day koreanDay(sys_seconds at)
{
    return floor<days>(at + koreaOffset);
}

std::string dayText(Day day)
{
    const year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<Day> dayFromText(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t length, int &out) {
        const char *begin = text.data() + from;
        const auto [end, ec] = std::from_chars(begin, begin + length, out);
        return ec == std::errc() && end == begin + length && *begin != '-' && *begin != '+';
    };
    int y = 0;
    int m = 0;
    int d = 0;
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d))
        return std::nullopt;
    const year_month_day date{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
    if (!date.ok())
        return std::nullopt;
    return sys_days(date);
}

Day HistoryPlan::firstDayWithData()
{
    return sys_days(year(2023) / December / 21);
}

std::vector<Day> HistoryPlan::daysToAsk(sys_seconds now, int span, const std::set<Day> &known, std::size_t most)
{
    const Day today = koreanDay(now);
    // Before 02:00 in Korea yesterday's data is not out yet.
    const Day lastOut = koreanDay(now - dayDataOut) - days(1);
    std::vector<Day> out;
    for (int back = 1; back <= span && out.size() < most; ++back) {
        const Day day = today - days(back);
        if (day > lastOut || known.count(day))
            continue;
        if (day < firstDayWithData())
            break;
        out.push_back(day);
    }
    return out;
}

LevellingSummary summarize(const ExperienceTable &table, const std::map<Day, DayRecord> &records,
                           const std::optional<DayEnd> &latest, Day today, int span)
{
    const auto totalAt = [&](Day day) -> std::optional<std::int64_t> {
        const auto found = records.find(day);
        if (found == records.end() || !found->second)
            return std::nullopt;
        return table.total(found->second->level, found->second->exp);
    };
    LevellingSummary out;
    double sum = 0;
    for (int back = span - 1; back >= 0; --back) {
        DayGain gain;
        gain.day = today - days(back);
        gain.today = back == 0;
        std::optional<std::int64_t> end;
        if (gain.today) {
            if (latest) {
                end = table.total(latest->level, latest->exp);
                gain.levelAtEnd = latest->level;
            }
        } else {
            end = totalAt(gain.day);
            const auto found = records.find(gain.day);
            if (found != records.end() && found->second)
                gain.levelAtEnd = found->second->level;
        }
        const std::optional<std::int64_t> start = totalAt(gain.day - days(1));
        if (end && start && *end >= *start)
            gain.gained = *end - *start;
        if (gain.gained && !gain.today) {
            sum += static_cast<double>(*gain.gained);
            ++out.averagedDays;
        }
        out.days.push_back(gain);
    }
    if (out.averagedDays > 0)
        out.dailyAverage = sum / out.averagedDays;

    if (latest && table.total(latest->level, latest->exp)) {
        out.currentTotal = table.total(latest->level, latest->exp);
        out.currentLevel = latest->level;
    } else {
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (it->first > today || !it->second || !table.total(it->second->level, it->second->exp))
                continue;
            out.currentTotal = table.total(it->second->level, it->second->exp);
            out.currentLevel = it->second->level;
            break;
        }
    }
    return out;
}

std::optional<Day> dayReaching(const ExperienceTable &table, std::int64_t total, std::int64_t level,
                               double dailyAverage, Day today)
{
    const std::optional<std::int64_t> target = level >= 2 ? table.total(level, 0) : std::nullopt;
    if (!target)
        return std::nullopt;
    if (total >= *target)
        return today;
    if (!(dailyAverage > 0))
        return std::nullopt;
    const double daysNeeded = std::ceil(static_cast<double>(*target - total) / dailyAverage);
    // Beyond a hundred years a date says nothing.
    if (daysNeeded > 36'600)
        return std::nullopt;
    return today + days(static_cast<int>(daysNeeded));
}

} // namespace rules
