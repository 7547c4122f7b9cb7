#include "rules/arrival.h"

#include "rules/judgement.h"
#include "rules/tsv.h"

#include <cmath>
#include <set>

namespace rules {

namespace {

std::optional<ForceKind> forceOfSymbol(std::string_view kind)
{
    if (kind == "arcane")
        return ForceKind::Arcane;
    // A grand Authentic symbol adds to the Authentic Force like any other.
    if (kind == "authentic" || kind == "grand_authentic")
        return ForceKind::Authentic;
    return std::nullopt;
}

double paceAt(std::int64_t level)
{
    double days = 0;
    for (const judgement::Pace &pace : judgement::arrivalPace) {
        if (level >= pace.from)
            days = pace.daysPerLevel;
    }
    return days;
}

} // namespace

bool Arrival::readStep(const std::vector<std::string_view> &f, Step &step)
{
    if (f.size() < 5 || !forceOfSymbol(f[0]))
        return false;
    const std::optional<std::int64_t> level = tsv::integer(f[1]);
    const std::optional<std::int64_t> force = tsv::integer(f[2]);
    const std::optional<std::int64_t> growth = tsv::integer(f[4]);
    if (!level || !force || !growth || *level < 1 || *force < 0 || *growth < 0)
        return false;
    step = Step{std::string(f[0]), *level, *force, *growth};
    return true;
}

bool Arrival::readRegion(const std::vector<std::string_view> &f, Region &region)
{
    if (f.size() < 4 || f[1].empty())
        return false;
    const std::optional<ForceKind> force = forceOfSymbol(f[0]);
    const std::optional<std::int64_t> opens = tsv::integer(f[2]);
    const std::optional<std::int64_t> daily = tsv::integer(f[3]);
    if (!force || !opens || !daily || !isLevel(*opens) || *daily < 0)
        return false;
    region = Region{*force, std::string(f[0]), std::string(f[1]), *opens, *daily};
    return true;
}

double Arrival::daysBetween(std::int64_t from, std::int64_t to)
{
    double days = 0;
    for (std::int64_t level = from; level < to; ++level)
        days += paceAt(level);
    return days;
}

std::optional<Arrival> Arrival::parse(std::string_view symbols, std::string_view symbolLevels, std::string *error)
{
    const auto fail = [&](const std::string &file, const std::string &why) -> std::optional<Arrival> {
        if (error)
            *error = file + ": " + why;
        return std::nullopt;
    };
    Arrival out;
    const std::vector<tsv::Line> levelLines = tsv::lines(symbolLevels);
    if (levelLines.empty()
        || !tsv::lines(symbolLevels).front().text.starts_with("kind\tlevel\tforce\tgrowth_to_next\tgrowth_from_lv1"))
        return fail(symbolLevelsFile, "the header does not name kind, level, force and the growth");
    std::set<std::string> kinds;
    for (std::size_t i = 1; i < levelLines.size(); ++i) {
        const std::vector<std::string_view> f = tsv::fields(levelLines[i].text);
        Step step;
        if (!readStep(f, step))
            return fail(symbolLevelsFile, tsv::where(levelLines[i]) + "not a symbol level with its Force and growth");
        if (!out.steps_.empty() && out.steps_.back().kind == step.kind
            && (step.level != out.steps_.back().level + 1 || step.growthToReach < out.steps_.back().growthToReach))
            return fail(symbolLevelsFile, tsv::where(levelLines[i]) + "levels out of order");
        if (out.steps_.empty() || out.steps_.back().kind != step.kind) {
            if (step.level != 1 || !kinds.insert(step.kind).second)
                return fail(symbolLevelsFile, tsv::where(levelLines[i]) + "a kind's levels must start at 1, once");
        }
        out.steps_.push_back(std::move(step));
    }
    const std::vector<tsv::Line> regionLines = tsv::lines(symbols);
    if (regionLines.empty() || !regionLines.front().text.starts_with("kind\tregion\topens_at\tdaily_growth"))
        return fail(symbolsFile, "the header does not name kind, region, opens_at and daily_growth");
    for (std::size_t i = 1; i < regionLines.size(); ++i) {
        const std::vector<std::string_view> f = tsv::fields(regionLines[i].text);
        Region region;
        if (!readRegion(f, region) || !kinds.count(region.kind))
            return fail(symbolsFile,
                        tsv::where(regionLines[i])
                            + "not a symbol of a known kind with its region, opening level and daily growth");
        out.regions_.push_back(std::move(region));
    }
    if (out.regions_.empty())
        return fail(symbolsFile, "no symbols");
    return out;
}

std::optional<Arrival> Arrival::load(const std::string &directory, std::string *error)
{
    const std::optional<std::string> symbols = tsv::readFile(directory + "/" + symbolsFile, error);
    if (!symbols)
        return std::nullopt;
    const std::optional<std::string> levels = tsv::readFile(directory + "/" + symbolLevelsFile, error);
    if (!levels)
        return std::nullopt;
    return parse(*symbols, *levels, error);
}

std::vector<Arrival::Symbol> Arrival::symbolsAt(std::int64_t level) const
{
    std::vector<Symbol> out;
    for (const Region &region : regions_) {
        if (level < region.opensAt)
            continue;
        const double growth = double(region.dailyGrowth) * daysBetween(region.opensAt, level);
        Symbol symbol{region.force, region.region, 0, 0};
        for (const Step &step : steps_) {
            if (step.kind == region.kind && double(step.growthToReach) <= growth + 1e-9) {
                symbol.level = step.level;
                symbol.forceGiven = step.force;
            }
        }
        out.push_back(symbol);
    }
    return out;
}

Forces Arrival::at(std::int64_t level) const
{
    Forces forces{0, 0};
    for (const Symbol &symbol : symbolsAt(level))
        (symbol.force == ForceKind::Arcane ? *forces.arcane : *forces.authentic) += symbol.forceGiven;
    return forces;
}

} // namespace rules
