#include "rules/tiers.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>

namespace rules {

namespace {

// The game's levels end at 300; a line outside them is a fault, not a reason to allocate.
constexpr std::int64_t highestLevel = 300;
constexpr std::int64_t highestForce = 1'000'000;
// The generated file is a few hundred lines; anything far larger is not that file.
constexpr std::streamsize largestFile = 16 * 1024 * 1024;

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return out;
        line.remove_prefix(tab + 1);
    }
}

bool number(std::string_view text, std::int64_t &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

struct Line {
    bool terrain = false;
    std::int64_t level = 0;
    Tier ground;
};

// One line of the file, or nothing when it is not a well-formed ground or terrain line.
std::optional<Line> readLine(std::string_view text)
{
    const std::vector<std::string_view> f = fields(text);
    if (f.size() != 5 || (f[0] != "ground" && f[0] != "terrain"))
        return std::nullopt;
    Line line;
    line.terrain = f[0] == "terrain";
    if (!number(f[1], line.level) || line.level < 1 || line.level > highestLevel)
        return std::nullopt;
    if (!number(f[2], line.ground.force) || line.ground.force < 1 || line.ground.force > highestForce)
        return std::nullopt;
    if (f[3].empty() || f[4].empty())
        return std::nullopt;
    line.ground.region = std::string(f[3]);
    line.ground.map = std::string(f[4]);
    return line;
}

bool sameGround(const Tier &a, const Tier &b)
{
    return a.region == b.region && a.map == b.map && a.force == b.force;
}

} // namespace

std::optional<Tiers> Tiers::parse(std::string_view text, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<Tiers> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    struct Level {
        std::vector<Tier> open;
        std::vector<Tier> terrain;
    };
    std::map<std::int64_t, Level> levels;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (raw.empty() || raw.front() == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        std::optional<Line> line = readLine(raw);
        if (!line)
            return fail(where + "not a ground or terrain line of level, Force, region and map");
        std::vector<Tier> &list = line->terrain ? levels[line->level].terrain : levels[line->level].open;
        if (std::any_of(list.begin(), list.end(), [&](const Tier &g) { return sameGround(g, line->ground); }))
            return fail(where + "the same ground twice at level " + std::to_string(line->level));
        list.push_back(std::move(line->ground));
    }
    if (levels.empty())
        return fail("no grounds");

    Tiers out;
    out.first_ = levels.begin()->first;
    const std::int64_t last = std::prev(levels.end())->first;
    for (std::int64_t level = out.first_; level <= last; ++level) {
        const auto found = levels.find(level);
        if (found == levels.end())
            return fail("level " + std::to_string(level) + " is missing between " + std::to_string(out.first_) + " and "
                        + std::to_string(last));
        Level &at = found->second;
        if (at.open.empty())
            return fail("no ground is open at level " + std::to_string(level));
        for (const Tier &candidate : at.terrain) {
            if (std::none_of(at.open.begin(), at.open.end(), [&](const Tier &g) { return g.force == candidate.force; }))
                return fail("the 편한 지형 ground " + candidate.map + " at level " + std::to_string(level)
                            + " needs a Force no ground open there needs");
        }
        std::stable_sort(at.open.begin(), at.open.end(),
                         [](const Tier &a, const Tier &b) { return a.force < b.force; });
        out.open_.push_back(std::move(at.open));
        out.terrain_.push_back(std::move(at.terrain));
    }
    return out;
}

std::optional<Tiers> Tiers::load(const std::string &path, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (static_cast<std::streamsize>(text.size()) > largestFile) {
            if (error)
                *error = path + " is too large to be the grounds file";
            return std::nullopt;
        }
    }
    if (file.bad()) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    return parse(text, error);
}

std::int64_t Tiers::firstLevel() const
{
    return first_;
}

std::int64_t Tiers::lastLevel() const
{
    return first_ + static_cast<std::int64_t>(open_.size()) - 1;
}

bool Tiers::covers(std::int64_t level) const
{
    return !open_.empty() && level >= firstLevel() && level <= lastLevel();
}

ForceType Tiers::forceTypeAt(std::int64_t level)
{
    return level < 260 ? ForceType::Arcane : ForceType::Authentic;
}

std::vector<Tier> Tiers::openAt(std::int64_t level) const
{
    if (!covers(level))
        return {};
    return open_[static_cast<std::size_t>(level - first_)];
}

std::int64_t Tiers::minimum(std::int64_t level) const
{
    if (!covers(level))
        return 0;
    return open_[static_cast<std::size_t>(level - first_)].front().force;
}

TierPick Tiers::pick(std::int64_t level, Kind kind, std::int64_t force) const
{
    TierPick out;
    if (!covers(level))
        return out;
    const std::vector<Tier> &open = open_[static_cast<std::size_t>(level - first_)];
    if (force < open.front().force) {
        out.outcome = TierPick::Outcome::ShortOfForce;
        out.ground = open.front();
        return out;
    }
    // Ascending Force: the last one met is the strongest; of equal Forces, the first listed.
    const Tier *best = nullptr;
    for (const Tier &g : open) {
        if (g.force > force)
            break;
        if (!best || g.force > best->force)
            best = &g;
    }
    out.outcome = TierPick::Outcome::Chosen;
    if (kind == Kind::Efficiency) {
        out.ground = *best;
        return out;
    }
    for (const Tier &candidate : terrain_[static_cast<std::size_t>(level - first_)]) {
        if (candidate.force <= best->force) {
            out.ground = candidate;
            return out;
        }
    }
    const Tier *lower = nullptr;
    for (const Tier &g : open) {
        if (g.force >= best->force)
            break;
        if (!lower || g.force > lower->force)
            lower = &g;
    }
    out.ground = lower ? *lower : *best;
    return out;
}

} // namespace rules
