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
    while (readings_.front().at < reading.at - window)
        readings_.pop_front();
}

std::optional<LevelProgress> LevelPace::progress(const ExperienceTable &table) const
{
    if (readings_.empty())
        return std::nullopt;
    const ExperienceReading &newest = readings_.back();
    const ExperienceReading &oldest = readings_.front();
    LevelProgress out;
    out.at = newest.at;
    out.level = newest.level;
    if (disagrees(table, newest))
        out.disagreeingLevel = newest.level;
    else if (disagrees(table, oldest))
        out.disagreeingLevel = oldest.level;

    if (out.disagreeingLevel == newest.level || !newest.exp)
        out.thousandths = newest.apiThousandths;
    else
        out.thousandths = table.rateThousandths(newest.level, *newest.exp);
    if (out.disagreeingLevel || newest.at - oldest.at < shortestSpan)
        return out;

    const std::optional<std::int64_t> from = trustedTotal(table, oldest);
    const std::optional<std::int64_t> to = trustedTotal(table, newest);
    if (!from || !to || *to <= *from)
        return out;
    const double hours = std::chrono::duration<double, std::ratio<3600>>(newest.at - oldest.at).count();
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
