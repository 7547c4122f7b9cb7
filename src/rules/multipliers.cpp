#include "rules/multipliers.h"

#include "rules/tsv.h"

#include <cmath>
#include <limits>

namespace rules {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// What "<10" leaves out of its upper end, for keys that are whole percentages or levels.
constexpr double justBelow = 1e-9;

// The band a key of the file names, or nothing.
std::optional<Multipliers::Band> band(std::string_view key)
{
    const auto number = [](std::string_view text) { return tsv::decimal(text); };
    Multipliers::Band b{0, 0, 0};
    if (key.starts_with(">=") || key.starts_with("<=")) {
        const std::optional<double> edge = number(key.substr(2));
        if (!edge)
            return std::nullopt;
        b.low = key[0] == '>' ? *edge : -infinity;
        b.high = key[0] == '>' ? infinity : *edge;
        return b;
    }
    if (key.starts_with('>') || key.starts_with('<')) {
        const std::optional<double> edge = number(key.substr(1));
        if (!edge)
            return std::nullopt;
        b.low = key[0] == '>' ? *edge + justBelow : -infinity;
        b.high = key[0] == '>' ? infinity : *edge - justBelow;
        return b;
    }
    std::size_t split = key.find("..");
    std::size_t skip = 2;
    if (split == std::string_view::npos) {
        // "130-149.99": a dash after the first character.
        split = key.size() > 1 ? key.find('-', 1) : std::string_view::npos;
        skip = 1;
    }
    if (split != std::string_view::npos) {
        const std::optional<double> low = number(key.substr(0, split));
        const std::optional<double> high = number(key.substr(split + skip));
        if (!low || !high || *low > *high)
            return std::nullopt;
        b.low = *low;
        b.high = *high;
        return b;
    }
    const std::optional<double> exact = number(key);
    if (!exact)
        return std::nullopt;
    b.low = b.high = *exact;
    return b;
}

} // namespace

std::optional<Multipliers::Table> Multipliers::Table::parse(std::string_view text, std::string_view key,
                                                            std::string_view value, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<Table> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::vector<tsv::Line> lines = tsv::lines(text);
    if (lines.empty())
        return fail("no header");
    const std::vector<std::string_view> names = tsv::fields(lines.front().text);
    if (names.size() < 2 || names[0] != key || names[1] != value)
        return fail(tsv::where(lines.front()) + "the header does not name " + std::string(key) + " and "
                    + std::string(value));
    Table out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> f = tsv::fields(lines[i].text);
        std::optional<Band> b = f.size() >= 2 ? band(f[0]) : std::nullopt;
        const std::optional<double> percent = f.size() >= 2 ? tsv::decimal(f[1]) : std::nullopt;
        if (!b || !percent || *percent < 0 || *percent > 1000)
            return fail(tsv::where(lines[i]) + "not a band and its percentage");
        b->percent = *percent;
        out.bands_.push_back(*b);
    }
    if (out.bands_.empty())
        return fail("no bands");
    return out;
}

double Multipliers::Table::percentAt(double key) const
{
    const Band *nearest = nullptr;
    double distance = infinity;
    for (const Band &b : bands_) {
        if (key >= b.low && key <= b.high)
            return b.percent;
        const double d = key < b.low ? b.low - key : key - b.high;
        if (d < distance) {
            distance = d;
            nearest = &b;
        }
    }
    return nearest ? nearest->percent : 0;
}

std::optional<Multipliers> Multipliers::parse(const Texts &texts, std::string *error)
{
    Multipliers out;
    const struct {
        std::string_view text;
        const char *file;
        const char *key;
        const char *value;
        Table &table;
    } tables[] = {
        {texts.levelGapExperience, levelGapExperienceFile, "char_minus_monster_level", "exp_percent", out.experience_},
        {texts.levelGapDamage, levelGapDamageFile, "char_minus_monster_level", "damage_percent", out.levelGapDamage_},
        {texts.arcaneDamage, arcaneDamageFile, "char_ARC_as_percent_of_required", "damage_percent", out.arcane_},
        {texts.authenticDamage, authenticDamageFile, "char_AUT_minus_required", "damage_percent", out.authentic_},
    };
    for (const auto &t : tables) {
        std::string why;
        std::optional<Table> table = Table::parse(t.text, t.key, t.value, &why);
        if (!table) {
            if (error)
                *error = std::string(t.file) + ": " + why;
            return std::nullopt;
        }
        t.table = std::move(*table);
    }
    return out;
}

std::optional<Multipliers> Multipliers::load(const std::string &directory, std::string *error)
{
    std::string texts[4];
    const char *files[4] = {levelGapExperienceFile, levelGapDamageFile, arcaneDamageFile, authenticDamageFile};
    for (int i = 0; i < 4; ++i) {
        std::optional<std::string> text = tsv::readFile(directory + "/" + files[i], error);
        if (!text)
            return std::nullopt;
        texts[i] = std::move(*text);
    }
    return parse(Texts{texts[0], texts[1], texts[2], texts[3]}, error);
}

double Multipliers::experience(std::int64_t characterMinusMonster) const
{
    return experience_.percentAt(double(characterMinusMonster)) / 100.0;
}

double Multipliers::levelGapDamage(std::int64_t characterMinusMonster) const
{
    return levelGapDamage_.percentAt(double(characterMinusMonster)) / 100.0;
}

double Multipliers::forceDamage(ForceKind kind, std::int64_t have, std::int64_t need) const
{
    switch (kind) {
    case ForceKind::Arcane:
        if (need <= 0)
            return 1.0;
        // The share in whole percent, as the game's bands count it.
        return arcane_.percentAt(std::floor(double(std::max<std::int64_t>(have, 0)) * 100.0 / double(need))) / 100.0;
    case ForceKind::Authentic:
        return authentic_.percentAt(double(have - need)) / 100.0;
    case ForceKind::None:
        break;
    }
    return 1.0;
}

} // namespace rules
