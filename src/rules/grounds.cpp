#include "rules/grounds.h"

#include "rules/judgement.h"
#include "rules/tsv.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace rules {

namespace {

constexpr std::string_view header
    = "map_id\tregion\tstreet\tmap\tentry\tforce\tneed\tmonsters\tspawns\tspawn_exp\tmean_"
      "hp\tfloors\tropes\twidth\tswim\tfly\troute\tstar_force";
constexpr std::size_t columns = 18;
// No Force in the game comes near this; a larger one is a fault in the file.
constexpr std::int64_t highestNeed = 100'000;
// Nor does a spawn's experience or a monster's HP come near these.
constexpr double largestSpawnExp = double(std::int64_t(1) << 50);
constexpr double largestMeanHp = double(std::int64_t(1) << 55);

std::string nameKey(std::string_view region, std::string_view name)
{
    std::string key(region);
    key += '\t';
    key += name;
    return key;
}

std::optional<ForceKind> forceKind(std::string_view text)
{
    if (text == "none")
        return ForceKind::None;
    if (text == "arcane")
        return ForceKind::Arcane;
    if (text == "authentic")
        return ForceKind::Authentic;
    return std::nullopt;
}

// An integer within [low, high], or `empty` for an empty field when one is allowed.
std::optional<std::int64_t> bounded(std::string_view text, std::int64_t low, std::int64_t high,
                                    std::optional<std::int64_t> empty = std::nullopt)
{
    if (text.empty())
        return empty;
    const std::optional<std::int64_t> value = tsv::integer(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

bool monsterLevels(std::string_view text, std::vector<std::int64_t> &out)
{
    if (text.empty())
        return true;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::optional<std::int64_t> level = bounded(text.substr(0, comma), 1, topLevel);
        if (!level || (!out.empty() && *level <= out.back()))
            return false;
        out.push_back(*level);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// One line of the file, or the reason it is not a ground.
std::optional<Ground> readGround(const std::vector<std::string_view> &f, std::string &why)
{
    const auto fail = [&](const char *what) -> std::optional<Ground> {
        why = what;
        return std::nullopt;
    };
    if (f.size() != columns)
        return fail("not the 18 columns of a ground");
    Ground g;
    const std::optional<std::int64_t> id = bounded(f[0], 1, std::int64_t(1) << 40);
    if (!id)
        return fail("not a map id");
    g.id = *id;
    if (f[1].empty() || f[3].empty())
        return fail("a ground without a region or a name");
    g.region = std::string(f[1]);
    g.street = std::string(f[2]);
    g.name = std::string(f[3]);
    const std::optional<std::int64_t> entry = bounded(f[4], 0, topLevel);
    const std::optional<ForceKind> force = forceKind(f[5]);
    const std::optional<std::int64_t> need = bounded(f[6], 0, highestNeed);
    if (!entry || !force || !need)
        return fail("not an entry level, a Force (none, arcane or authentic) and its need");
    if ((*force == ForceKind::None) != (*need == 0))
        return fail("a Force without a need, or a need without a Force");
    g.entry = *entry;
    g.force = *force;
    g.need = *need;
    if (!monsterLevels(f[7], g.monsters))
        return fail("monster levels that are not ascending levels of the game");
    const std::optional<std::int64_t> spawns = bounded(f[8], 1, 10'000);
    const std::optional<std::int64_t> spawnExp = bounded(f[9], 1, std::int64_t(largestSpawnExp), 0);
    const std::optional<std::int64_t> meanHp = bounded(f[10], 1, std::int64_t(largestMeanHp), 0);
    if (!spawns || !spawnExp || !meanHp)
        return fail("not the spawn points, the experience and the HP of a spawn");
    if (!g.monsters.empty() && (*spawnExp == 0 || *meanHp == 0))
        return fail("monsters without their experience and HP");
    g.spawns = *spawns;
    g.spawnExp = *spawnExp;
    g.meanHp = *meanHp;
    const std::optional<std::int64_t> floors = bounded(f[11], 1, 1000, 1);
    const std::optional<std::int64_t> ropes = bounded(f[12], 0, 1000, 0);
    const std::optional<std::int64_t> width = bounded(f[13], 0, 1'000'000, 0);
    const std::optional<std::int64_t> swim = bounded(f[14], 0, 1);
    const std::optional<std::int64_t> fly = bounded(f[15], 0, 1);
    const std::optional<std::int64_t> starForce = bounded(f[17], 0, 1000, 0);
    if (!floors || !ropes || !width || !swim || !fly || !starForce)
        return fail("not the floors, ropes, width, swimming, flying and Star Force of a map");
    g.floors = *floors;
    g.ropes = *ropes;
    g.width = *width;
    g.swim = *swim == 1;
    g.fly = *fly == 1;
    g.route = std::string(f[16]);
    g.starForce = *starForce;
    return g;
}

// The least-squares line through the points: value = a + b × level.
struct Trend {
    double a = 0;
    double b = 0;
    double at(double level) const { return a + b * level; }
};

std::optional<Trend> fit(const std::vector<std::pair<double, double>> &points)
{
    if (points.size() < 2)
        return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(points.size());
    const double spread = n * sxx - sx * sx;
    if (spread <= 0)
        return std::nullopt;
    Trend t;
    t.b = (n * sxy - sx * sy) / spread;
    t.a = (sy - t.b * sx) / n;
    return t;
}

} // namespace

double Ground::meanMonsterLevel() const
{
    if (monsters.empty())
        return 0;
    double sum = 0;
    for (const std::int64_t level : monsters)
        sum += double(level);
    return sum / double(monsters.size());
}

std::optional<Grounds> Grounds::parse(std::string_view text, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<Grounds> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::vector<tsv::Line> lines = tsv::lines(text);
    if (lines.empty() || lines.front().text != header)
        return fail("not a grounds file of this version: its first line is not the header \"map_id region ...\"");
    Grounds out;
    std::set<std::int64_t> ids;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string why;
        std::optional<Ground> ground = readGround(tsv::fields(lines[i].text), why);
        if (!ground)
            return fail(tsv::where(lines[i]) + why);
        if (!ids.insert(ground->id).second)
            return fail(tsv::where(lines[i]) + "map " + std::to_string(ground->id) + " twice");
        if (!out.byName_.emplace(nameKey(ground->region, ground->name), out.grounds_.size()).second)
            return fail(tsv::where(lines[i]) + "a second ground named " + ground->name + " in " + ground->region);
        out.grounds_.push_back(std::move(*ground));
    }
    if (out.grounds_.empty())
        return fail("no grounds");
    out.estimateMissingMonsters();
    if (std::any_of(out.grounds_.begin(), out.grounds_.end(), [](const Ground &g) { return g.monsters.empty(); }))
        return fail("grounds without monsters, and no Authentic grounds with known monsters to estimate them from");
    out.measureToughness();
    return out;
}

std::optional<Grounds> Grounds::load(const std::string &path, std::string *error)
{
    const std::optional<std::string> text = tsv::readFile(path, error);
    if (!text)
        return std::nullopt;
    std::string why;
    std::optional<Grounds> grounds = parse(*text, &why);
    if (!grounds && error)
        *error = path + ": " + why;
    return grounds;
}

const Ground *Grounds::find(std::string_view region, std::string_view name) const
{
    const auto found = byName_.find(nameKey(region, name));
    return found == byName_.end() ? nullptr : &grounds_[found->second];
}

double Grounds::toughness(const Ground &ground) const
{
    const auto found = toughness_.find(ground.id);
    return found == toughness_.end() ? 1.0 : found->second;
}

void Grounds::estimateMissingMonsters()
{
    // The trend of experience and HP per monster over the Authentic grounds whose
    // monsters are known: the areas nearest to those without.
    std::vector<std::pair<double, double>> experience, hp;
    for (const Ground &g : grounds_) {
        if (g.force == ForceKind::Authentic && !g.monsters.empty()) {
            experience.emplace_back(g.meanMonsterLevel(), std::log(double(g.spawnExp) / double(g.spawns)));
            hp.emplace_back(g.meanMonsterLevel(), std::log(double(g.meanHp)));
        }
    }
    const std::optional<Trend> experienceTrend = fit(experience);
    const std::optional<Trend> hpTrend = fit(hp);
    if (!experienceTrend || !hpTrend)
        return;
    // Each area's Force tiers, lowest first: the grounds without monsters of one region
    // and entry level.
    std::map<std::string, std::set<std::int64_t>> tiers;
    for (const Ground &g : grounds_) {
        if (g.monsters.empty())
            tiers[nameKey(g.region, std::to_string(g.entry))].insert(g.need);
    }
    for (Ground &g : grounds_) {
        if (!g.monsters.empty())
            continue;
        const std::set<std::int64_t> &needs = tiers[nameKey(g.region, std::to_string(g.entry))];
        const auto tier = std::distance(needs.begin(), needs.find(g.need));
        const auto last = std::int64_t(needs.size()) - 1;
        const std::int64_t rise = last > 0 ? (tier * judgement::estimatedMonsterSpan + last / 2) / last : 0;
        const std::int64_t level = std::clamp<std::int64_t>(g.entry + rise, 1, topLevel);
        g.monsters = {level};
        g.estimated = true;
        // Within what a file may hold, however steep a trend the known grounds make.
        const auto bounded = [](double value, double highest) {
            return std::llround(std::clamp(std::isfinite(value) ? value : highest, 0.0, highest));
        };
        g.spawnExp = bounded(double(g.spawns) * std::exp(experienceTrend->at(double(level))), largestSpawnExp);
        g.meanHp = bounded(std::exp(hpTrend->at(double(level))), largestMeanHp);
    }
}

void Grounds::measureToughness()
{
    // Peers ask for the same kind of Force: an Authentic area's monsters have several
    // times the HP of an Arcane area's of the same level, and the Force makes up for it.
    for (const Ground &g : grounds_) {
        if (g.estimated)
            continue;
        std::vector<double> peers;
        for (const Ground &peer : grounds_) {
            if (!peer.estimated && peer.force == g.force
                && std::abs(peer.meanMonsterLevel() - g.meanMonsterLevel()) <= 2)
                peers.push_back(double(peer.meanHp));
        }
        if (peers.size() < 3)
            continue;
        std::nth_element(peers.begin(), peers.begin() + std::ptrdiff_t(peers.size() / 2), peers.end());
        const double median = peers[peers.size() / 2];
        if (median > 0)
            toughness_[g.id] = double(g.meanHp) / median;
    }
}

} // namespace rules
