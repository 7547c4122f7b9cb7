#include "rules/level_pace.h"

namespace rules {

namespace {

// The reading's total, when its experience is known and agrees with the table (or the
// API gave no share to check it against).
std::optional<std::int64_t> trustedTotal(const ExperienceTable &table, const ExperienceReading &reading)
{
    if (!reading.exp)
        return std::nullopt;
    if (reading.apiThousandths && !table.agrees(reading.level, *reading.exp, *reading.apiThousandths))
        return std::nullopt;
    return table.total(reading.level, *reading.exp);
}

// Whether the table disagrees with what the API says of the reading's level.
bool disagrees(const ExperienceTable &table, const ExperienceReading &reading)
{
    if (!reading.exp)
        return false;
    if (!table.total(reading.level, *reading.exp))
        return reading.level <= ExperienceTable::lastLevel;
    return reading.apiThousandths && !table.agrees(reading.level, *reading.exp, *reading.apiThousandths);
}

} // namespace

void LevelPace::add(const ExperienceReading &reading)
{
    if (!readings_.empty()) {
        if (reading.at < readings_.back().at)
            return;
        if (reading.at == readings_.back().at)
            readings_.pop_back();
    }
    readings_.push_back(reading);
    while (readings_.front().at < reading.at - kept || readings_.size() > mostReadings)
        readings_.pop_front();
}

std::optional<LevelProgress> LevelPace::progress(const ExperienceTable &table) const
{
    if (readings_.empty())
        return std::nullopt;
    const ExperienceReading &newest = readings_.back();
    LevelProgress out;
    out.at = newest.at;
    out.level = newest.level;
    if (disagrees(table, newest))
        out.disagreeingLevel = newest.level;
    if (out.disagreeingLevel || !newest.exp)
        out.thousandths = newest.apiThousandths;
    else
        out.thousandths = table.rateThousandths(newest.level, *newest.exp);
    const std::optional<std::int64_t> to = trustedTotal(table, newest);
    if (out.disagreeingLevel || !to)
        return out;

    // The latest reading half an hour or more before the newest whose total differs.
    const ExperienceReading *older = nullptr;
    std::optional<std::int64_t> from;
    for (auto it = readings_.rbegin() + 1; it != readings_.rend(); ++it) {
        // A reading the table disagrees with has no total to compare.
        if (newest.at - it->at < shortestSpan || disagrees(table, *it))
            continue;
        from = trustedTotal(table, *it);
        if (from && *from != *to) {
            older = &*it;
            break;
        }
    }
    // Experience lost (a death's penalty) gives no pace to go by.
    if (!older || *to < *from)
        return out;
    const double hours = std::chrono::duration<double, std::ratio<3600>>(newest.at - older->at).count();
    const double perHour = static_cast<double>(*to - *from) / hours;
    out.expPerHour = perHour;
    const std::optional<std::int64_t> need = table.toNext(newest.level);
    if (!need)
        return out;
    out.thousandthsPerHour = perHour * 100'000.0 / static_cast<double>(*need);
    const double secondsLeft = static_cast<double>(*need - *newest.exp) / perHour * 3600.0;
    // Beyond ten years the figure says nothing a player can use.
    if (secondsLeft > 10.0 * 366 * 24 * 3600)
        return out;
    out.toNextLevel = std::chrono::seconds(static_cast<std::int64_t>(secondsLeft + 0.5));
    return out;
}

} // namespace rules
