/*
 * Parses tab-separated text of two kinds of line, tiers and terrain by level, into a checked
 * table, and picks grounds from it for a level and a Force. load() reads a file and hands its text
 * to parse(), which returns a complete table or nothing. recommend() relies on what parse() has
 * ensured: a terrain ground for each level of the range, tiers by ascending need, and at least one
 * tier open at the first level.
 */
#include "grounds.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// Empty fields are kept: two tabs in a row give an empty field between them. The result has at
// least one element, so the caller may read f[0] unchecked.
std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

// The whole text must be one number: "12x", an empty field and a value too large for 64 bits all
// fail.
bool number(const std::string &text, std::int64_t &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::optional<Grounds> Grounds::parse(const std::string &text, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<Grounds> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Grounds grounds;
    // One slot for each of the 30 levels, empty until its line is read, so that a gap can be
    // reported.
    std::vector<std::optional<Ground>> terrain(lastLevel - firstLevel + 1);
    std::istringstream lines(text);
    std::string line;
    int number_ = 0;
    while (std::getline(lines, line)) {
        ++number_;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = fields(line);
        const std::string where = "line " + std::to_string(number_) + ": ";
        // The columns are entry level, need, region and map; a terrain line has level, region, map
        // and need. A need below 1 is refused because recommend() takes a minimum of 0 as not yet
        // set.
        if (f[0] == "tier" && f.size() == 5) {
            Tier tier;
            if (!number(f[1], tier.entry) || !number(f[2], tier.ground.need) || tier.ground.need < 1 || f[3].empty()
                || f[4].empty())
                return fail(where + "malformed tier");
            tier.ground.region = f[3];
            tier.ground.map = f[4];
            grounds.tiers_.push_back(std::move(tier));
        } else if (f[0] == "terrain" && f.size() == 5) {
            std::int64_t level = 0;
            Ground ground{f[2], f[3], 0};
            if (!number(f[1], level) || level < firstLevel || level > lastLevel || !number(f[4], ground.need)
                || ground.need < 1 || f[2].empty() || f[3].empty())
                return fail(where + "malformed terrain line");
            // Level 265 goes to slot 5; a later line for the same level replaces the earlier one.
            terrain[level - firstLevel] = std::move(ground);
        } else {
            return fail(where + "unknown line");
        }
    }
    for (std::size_t i = 0; i < terrain.size(); ++i) {
        if (!terrain[i])
            return fail("no terrain ground for level " + std::to_string(firstLevel + i));
        grounds.terrain_.push_back(std::move(*terrain[i]));
    }
    // Tiers of equal need keep the order of the text, and recommend() takes the last of them.
    std::stable_sort(grounds.tiers_.begin(), grounds.tiers_.end(),
                     [](const Tier &a, const Tier &b) { return a.ground.need < b.ground.need; });
    if (std::none_of(grounds.tiers_.begin(), grounds.tiers_.end(), [](const Tier &t) { return t.entry <= firstLevel; }))
        return fail("no ground is open at level 260");
    return grounds;
}

std::optional<Grounds> Grounds::load(const std::string &path, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), error);
}

// With open tiers of need 100, 200 and 300 and a Force of 250, minimum is 100, efficiency the 200
// tier and below the 100 tier. A table ground of need 150 is then the terrain; one of 220 is
// within the Force but harder than efficiency, so the 100 tier takes its place.
Recommendation Grounds::recommend(std::int64_t level, std::int64_t force) const
{
    const bool inRange = level >= firstLevel && level <= lastLevel;
    const std::int64_t at = inRange ? level : firstLevel;
    Recommendation out;
    const Tier *best = nullptr;
    const Tier *below = nullptr;
    for (const Tier &tier : tiers_) {
        if (tier.entry > at)
            continue;
        if (out.minimum == 0)
            out.minimum = tier.ground.need; // tiers ascend by Force
        if (tier.ground.need <= force) {
            // Only a strictly lower need counts as below: needs of 100, 200 and 200 leave below at
            // 100.
            if (best && best->ground.need < tier.ground.need)
                below = best;
            best = &tier;
        }
    }
    // This return must come before the table is indexed, as a level out of range has no slot.
    if (!inRange || !best)
        return out;
    out.efficiency = best->ground;
    const Ground &table = terrain_[level - firstLevel];
    if (table.need <= force && table.need <= best->ground.need)
        out.terrain = table;
    else if (below)
        out.terrain = below->ground;
    else
        out.terrain = best->ground;
    return out;
}
