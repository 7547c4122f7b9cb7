#include "rules/experience.h"

#include "rules/tsv.h"

namespace rules {

namespace {

// The quotient of exp × 100000 by need, and whether the remainder is below, at or above
// half of need: in 128 bits, since exp × 100000 passes 2^63 from level 275 on.
struct Share {
    std::int64_t floor = 0;
    int half = 0; // -1 below half, 0 exactly half, 1 above
};
Share shareOf(std::int64_t exp, std::int64_t need)
{
    const unsigned __int128 scaled = static_cast<unsigned __int128>(exp) * 100'000U;
    const auto divisor = static_cast<unsigned __int128>(need);
    const unsigned __int128 twice = (scaled % divisor) * 2U;
    return {static_cast<std::int64_t>(scaled / divisor), twice < divisor ? -1 : twice == divisor ? 0 : 1};
}

} // namespace

std::optional<ExperienceTable> ExperienceTable::parse(std::string_view text, std::string *error)
{
    const auto fail = [&](std::string why) -> std::optional<ExperienceTable> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    const std::vector<tsv::Line> lines = tsv::lines(text);
    if (lines.empty() || lines.front().text != "level\texp_to_next")
        return fail((lines.empty() ? std::string() : tsv::where(lines.front()))
                    + "the header \"level<TAB>exp_to_next\" is missing");
    ExperienceTable table;
    for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
        const std::string where = tsv::where(*line);
        const std::vector<std::string_view> fields = tsv::fields(line->text);
        const std::optional<std::int64_t> level = fields.size() == 2 ? tsv::integer(fields[0]) : std::nullopt;
        const std::optional<std::int64_t> need = fields.size() == 2 ? tsv::integer(fields[1]) : std::nullopt;
        if (!level || !need)
            return fail(where + "not a level and its experience");
        const auto expected = static_cast<std::int64_t>(table.toNext_.size()) + firstLevel;
        if (*level != expected)
            return fail(where + "level " + std::to_string(*level) + " where level " + std::to_string(expected)
                        + " belongs");
        if (*level > lastLevel)
            return fail(where + "a level beyond " + std::to_string(lastLevel));
        const std::int64_t below = table.below_.empty() ? 0 : table.below_.back() + table.toNext_.back();
        // The game's whole table adds up to under 10^16: a need that would carry the total
        // anywhere near 2^63 is not the game's.
        if (*need < 1 || *need > 1'000'000'000'000'000'000 - below)
            return fail(where + "an experience need no level has");
        table.below_.push_back(below);
        table.toNext_.push_back(*need);
    }
    if (static_cast<std::int64_t>(table.toNext_.size()) != lastLevel)
        return fail("the levels end at " + std::to_string(table.toNext_.size()) + ", not at "
                    + std::to_string(lastLevel));
    return table;
}

std::optional<ExperienceTable> ExperienceTable::load(const std::string &path, std::string *error)
{
    const std::optional<std::string> text = tsv::readFile(path, error);
    if (!text)
        return std::nullopt;
    std::string why;
    std::optional<ExperienceTable> table = parse(*text, &why);
    if (!table && error)
        *error = path + ": " + why;
    return table;
}

std::optional<std::int64_t> ExperienceTable::toNext(std::int64_t level) const
{
    if (level < firstLevel || level > lastLevel)
        return std::nullopt;
    return toNext_[static_cast<std::size_t>(level - firstLevel)];
}

std::optional<std::int64_t> ExperienceTable::total(std::int64_t level, std::int64_t exp) const
{
    if (exp < 0)
        return std::nullopt;
    if (level == lastLevel + 1)
        return exp == 0 ? std::optional(below_.back() + toNext_.back()) : std::nullopt;
    const std::optional<std::int64_t> need = toNext(level);
    if (!need || exp >= *need)
        return std::nullopt;
    return below_[static_cast<std::size_t>(level - firstLevel)] + exp;
}

ExperienceTable::Position ExperienceTable::positionOf(std::int64_t total) const
{
    if (total <= 0)
        return {firstLevel, 0};
    // The last level whose total below it is at most `total`.
    std::size_t low = 0;
    std::size_t high = below_.size();
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        if (below_[middle] <= total)
            low = middle;
        else
            high = middle;
    }
    const std::int64_t level = static_cast<std::int64_t>(low) + firstLevel;
    const std::int64_t exp = total - below_[low];
    if (exp >= toNext_[low])
        return {lastLevel + 1, 0};
    return {level, exp};
}

std::optional<std::int64_t> ExperienceTable::rateThousandths(std::int64_t level, std::int64_t exp) const
{
    if (!total(level, exp) || level > lastLevel)
        return std::nullopt;
    const Share share = shareOf(exp, *toNext(level));
    return share.floor + (share.half >= 0 ? 1 : 0);
}

bool ExperienceTable::agrees(std::int64_t level, std::int64_t exp, std::int64_t apiThousandths) const
{
    if (!total(level, exp) || level > lastLevel)
        return false;
    const Share share = shareOf(exp, *toNext(level));
    if (share.half == 0)
        return apiThousandths == share.floor || apiThousandths == share.floor + 1;
    return apiThousandths == share.floor + (share.half > 0 ? 1 : 0);
}

} // namespace rules
