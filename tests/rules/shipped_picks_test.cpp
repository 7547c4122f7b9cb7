// The shipped rules over the shipped data, held to what a player can check: the picks from
// 200 to 299 for a ladder of Forces, and the table's rows against the picks.
#include "rules_fixture.h"
#include "table_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace rulestest;
using rules::ForceKind;
using rules::Forces;
using rules::Ground;
using rules::Kind;
using rules::Pick;

namespace {

// The Forces of a character of the level the ladder tries: what it has on arrival, a
// quarter and a half more, the highest need of any candidate at the level, and none.
struct Rung {
    const char *what;
    Forces forces;
};

std::vector<Rung> ladder(std::int64_t level)
{
    const rules::Picker &picker = shipped().picker();
    const Forces arrival = picker.assumed(level, Forces{});
    Forces highest{0, 0};
    for (const Ground &g : shipped().grounds().all()) {
        if (picker.scoring().candidate(g, level) && g.force == ForceKind::Arcane)
            highest.arcane = std::max(*highest.arcane, g.need);
        if (picker.scoring().candidate(g, level) && g.force == ForceKind::Authentic)
            highest.authentic = std::max(*highest.authentic, g.need);
    }
    const auto scaled = [&](double by) {
        return Forces{std::int64_t(double(*arrival.arcane) * by), std::int64_t(double(*arrival.authentic) * by)};
    };
    return {{"arrival", arrival},
            {"+25 %", scaled(1.25)},
            {"+50 %", scaled(1.5)},
            {"the highest need", highest},
            {"none", Forces{0, 0}}};
}

bool meets(const Forces &forces, const Ground &g)
{
    return g.force == ForceKind::None || forces.of(g.force).value_or(0) >= g.need;
}

double highestMonster(const Ground &g)
{
    return double(g.monsters.back());
}

double lowestMonster(const Ground &g)
{
    return double(g.monsters.front());
}

std::string describe(const Ground &g)
{
    return g.region + " " + g.name + " (monsters " + std::to_string(g.monsters.front()) + "-"
        + std::to_string(g.monsters.back()) + ", need " + std::to_string(g.need) + ")";
}

std::vector<table::Row> shippedTable()
{
    std::string error;
    const std::optional<std::vector<table::Row>> rows = table::build(shipped(), &error);
    EXPECT_TRUE(rows) << error;
    return rows.value_or(std::vector<table::Row>{});
}

const Ground *rowAt(const std::vector<table::Row> &rows, std::int64_t level, Kind kind)
{
    for (const table::Row &row : rows) {
        if (row.level == level && row.kind == kind)
            return row.ground;
    }
    return nullptr;
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// No pick sends a character to monsters that are all more than 5 levels above it while a
// ground whose monsters come within 5 levels of it is open to its Force.
TEST(ShippedPicks, NoPickHasAllItsMonstersMoreThanFiveAboveWhileACloserGroundIsOpen)
{
    const rules::Picker &picker = shipped().picker();
    std::vector<std::string> faults;
    int tried = 0;
    for (std::int64_t level = rules::arcaneLevel; level <= rules::lastTableLevel; ++level) {
        for (const Rung &rung : ladder(level)) {
            for (const Kind kind : {Kind::Efficiency, Kind::Terrain}) {
                const Pick pick = picker.pick(level, kind, rung.forces);
                if (pick.outcome != Pick::Outcome::Chosen)
                    continue;
                ++tried;
                if (lowestMonster(*pick.chosen.ground) - double(level) <= 5)
                    continue;
                for (const Ground &g : shipped().grounds().all()) {
                    if (picker.scoring().candidate(g, level) && meets(rung.forces, g)
                        && lowestMonster(g) - double(level) <= 5 && highestMonster(g) - double(level) >= -5) {
                        faults.push_back(std::to_string(level) + " " + rung.what + " kind " + std::to_string(int(kind))
                                         + ": " + describe(*pick.chosen.ground) + " while " + describe(g) + " is open");
                        break;
                    }
                }
            }
        }
    }
    EXPECT_GT(tried, 500);
    for (const std::string &fault : faults)
        ADD_FAILURE() << fault;
}

// A character who meets the table row's need is never sent somewhere that pays it less
// than the row would.
TEST(ShippedPicks, NoPickScoresBelowTheTablesRowForACharacterWhoMeetsItsNeed)
{
    const rules::Picker &picker = shipped().picker();
    const std::vector<table::Row> rows = shippedTable();
    std::vector<std::string> faults;
    for (std::int64_t level = rules::arcaneLevel; level <= rules::lastTableLevel; ++level) {
        for (const Rung &rung : ladder(level)) {
            for (const Kind kind : {Kind::Efficiency, Kind::Terrain}) {
                const Ground *row = rowAt(rows, level, kind);
                ASSERT_NE(row, nullptr);
                if (!meets(rung.forces, *row))
                    continue;
                const Pick pick = picker.pick(level, kind, rung.forces, row);
                ASSERT_EQ(pick.outcome, Pick::Outcome::Chosen) << level << " " << rung.what;
                // The row as this character would have it, with the same scoring; a row
                // the pick leaves out (monsters far above while a closer ground is open)
                // is worth nothing to it.
                double rowValue = 0;
                for (const rules::Option &o : picker.options(level, kind, rung.forces)) {
                    if (o.ground == row)
                        rowValue = o.value;
                }
                if (pick.chosen.value < rowValue)
                    faults.push_back(std::to_string(level) + " " + rung.what + " kind " + std::to_string(int(kind))
                                     + ": " + describe(*pick.chosen.ground) + " below the row " + describe(*row));
            }
        }
    }
    for (const std::string &fault : faults)
        ADD_FAILURE() << fault;
}

// A new 260 with little Authentic Force and a full Arcane Force goes to an Arcane ground
// whose monsters fit, not to a shortfall.
TEST(ShippedPicks, ANew264WithLittleAuthenticForceHuntsOnArcaneGround)
{
    for (const Kind kind : {Kind::Efficiency, Kind::Terrain}) {
        const Pick pick = shipped().picker().pick(264, kind, Forces{1320, 10});
        ASSERT_EQ(pick.outcome, Pick::Outcome::Chosen) << int(kind);
        EXPECT_EQ(pick.chosen.ground->force, ForceKind::Arcane) << describe(*pick.chosen.ground);
        EXPECT_LE(pick.chosen.ground->need, 1320);
        EXPECT_LE(std::abs(pick.chosen.ground->meanMonsterLevel() - 264), 5) << describe(*pick.chosen.ground);
    }
}

// Every row from 200 on can be entered with the Force a character has on arrival there.
TEST(ShippedPicks, EveryTableRowFrom200IsOpenToTheArrivalForce)
{
    const std::vector<table::Row> rows = shippedTable();
    ASSERT_EQ(rows.size(), std::size_t(2 * (rules::lastTableLevel - rules::firstTableLevel + 1)));
    for (const table::Row &row : rows) {
        if (row.level < rules::arcaneLevel)
            continue;
        const Forces arrival = shipped().arrival().at(row.level);
        EXPECT_TRUE(meets(arrival, *row.ground))
            << row.level << " kind " << int(row.kind) << ": " << describe(*row.ground) << " with arrival ✦"
            << *arrival.arcane << " ⬢" << *arrival.authentic;
    }
}

// The shipped table is the rules' picks, row for row.
TEST(ShippedPicks, TheShippedTableIsWhatTheRulesPick)
{
    std::ifstream file(resources + "/Offline.tsv", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream shipped;
    shipped << file.rdbuf();
    const std::vector<std::string> have = linesOf(shipped.str()), want = linesOf(table::text(shippedTable()));
    ASSERT_EQ(have.size(), want.size());
    for (std::size_t i = 0; i < have.size(); ++i)
        ASSERT_EQ(have[i], want[i]) << "line " << i + 1 << " of Offline.tsv is not what the rules pick";
}
