#pragma once

#include "rules/levels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// The game's multipliers the scoring uses, read from the tables in resources/levelling/
// (gathered in the research notes, each row with its source):
//   level_gap_exp.tsv         experience by character level minus monster level
//   level_gap_damage.tsv      damage by character level minus monster level
//   arcane_force_damage.tsv   damage by the character's Arcane Force as a percentage of the map's
//   authentic_force_damage.tsv damage by the character's Authentic Force minus the map's
// Each file: '#' comment lines, a header naming the key and the value column, then one
// band a line: the key ("4", ">=+5", "<=-40", "<10", "130-149.99", "+40..+49"), the
// percentage, and any further columns (the source), which are not read. A key falls in
// the first band that holds it; one beyond every band takes the nearest band's value.
class Multipliers {
public:
    static constexpr const char *levelGapExperienceFile = "level_gap_exp.tsv";
    static constexpr const char *levelGapDamageFile = "level_gap_damage.tsv";
    static constexpr const char *arcaneDamageFile = "arcane_force_damage.tsv";
    static constexpr const char *authenticDamageFile = "authentic_force_damage.tsv";

    struct Texts {
        std::string_view levelGapExperience;
        std::string_view levelGapDamage;
        std::string_view arcaneDamage;
        std::string_view authenticDamage;
    };
    static std::optional<Multipliers> parse(const Texts &texts, std::string *error = nullptr);
    // The four files from `directory`.
    static std::optional<Multipliers> load(const std::string &directory, std::string *error = nullptr);

    // The experience a monster gives, as a share of its base (1.2 within one level).
    double experience(std::int64_t characterMinusMonster) const;
    // The character's damage against a monster, as a share (1.1 at equal level).
    double levelGapDamage(std::int64_t characterMinusMonster) const;
    // The character's damage from its Force against the map's need, as a share (1 at the
    // need); 1 for a map that asks for no Force.
    double forceDamage(ForceKind kind, std::int64_t have, std::int64_t need) const;

    // One table of bands.
    struct Band {
        double low;
        double high;
        double percent;
    };
    class Table {
    public:
        // Nothing, with error set, when the text is not such a table or its header does
        // not name `key` and `value`.
        static std::optional<Table> parse(std::string_view text, std::string_view key, std::string_view value,
                                          std::string *error);
        double percentAt(double key) const;

    private:
        std::vector<Band> bands_;
    };

private:
    Multipliers() = default;
    Table experience_;
    Table levelGapDamage_;
    Table arcane_;
    Table authentic_;
};

} // namespace rules
