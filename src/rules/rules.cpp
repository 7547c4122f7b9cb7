/*
 * Loads the grounds, multipliers and arrival Forces, sets a Picker over them and works out the
 * built-in table once, so that tableGround() is a plain lookup. load() goes through loadBeside()
 * to from(), and the first part that fails to load ends it with nothing.
 */
#include "rules/rules.h"

namespace rules {

std::optional<Rules> Rules::load(const std::string &resources, std::string *error)
{
    return loadBeside(resources + "/" + groundsFile, error);
}

std::optional<Rules> Rules::loadBeside(const std::string &groundsFile, std::string *error)
{
    std::optional<Grounds> grounds = Grounds::load(groundsFile, error);
    if (!grounds)
        return std::nullopt;
    // "data/Grounds.tsv" gives data/levelling; a bare file name gives ./levelling.
    const std::size_t slash = groundsFile.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".") : groundsFile.substr(0, slash);
    const std::string levelling = directory + "/" + levellingDirectory;
    std::optional<Multipliers> multipliers = Multipliers::load(levelling, error);
    if (!multipliers)
        return std::nullopt;
    std::optional<Arrival> arrival = Arrival::load(levelling, error);
    if (!arrival)
        return std::nullopt;
    return from(std::move(*grounds), std::move(*multipliers), std::move(*arrival));
}

Rules Rules::from(Grounds grounds, Multipliers multipliers, Arrival arrival)
{
    Rules rules;
    rules.grounds_ = std::make_unique<const Grounds>(std::move(grounds));
    rules.multipliers_ = std::make_unique<const Multipliers>(std::move(multipliers));
    rules.arrival_ = std::make_unique<const Arrival>(std::move(arrival));
    // Made last and from the heap copies: the picker keeps references to them, which stay good
    // when Rules is moved.
    rules.picker_ = std::make_unique<const Picker>(*rules.grounds_, *rules.multipliers_, *rules.arrival_);
    for (const Kind kind : {Kind::Efficiency, Kind::Terrain}) {
        const Ground *previous = nullptr;
        for (std::int64_t level = firstTableLevel; level <= lastTableLevel; ++level) {
            const Pick pick = rules.picker_->pick(level, kind, Forces{}, previous);
            // A level without a pick leaves a null row, which keeps the index at level -
            // firstTableLevel, and the next level starts with no anchor.
            previous = pick.outcome == Pick::Outcome::Chosen ? pick.chosen.ground : nullptr;
            rules.table_[int(kind)].push_back(previous);
        }
    }
    return rules;
}

const Ground *Rules::tableGround(std::int64_t level, Kind kind) const
{
    if (level < firstTableLevel || level > lastTableLevel)
        return nullptr;
    return table_[int(kind)][std::size_t(level - firstTableLevel)];
}

} // namespace rules
