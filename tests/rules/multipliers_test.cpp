/*
 * Compares the experience and damage multipliers with figures written out by hand. The first test
 * reads the shipped tables through the fixture, the second parses a small band table written
 * inline, and the third feeds in texts that must be refused with a message. Multipliers answers in
 * factors and Table in percent, so a bonus of a fifth is 1.2 in the first test and 120 in the
 * second.
 */
#include "rules_fixture.h"

#include <gtest/gtest.h>

using namespace rulestest;
using rules::ForceKind;
using rules::Multipliers;

namespace {

const Multipliers &shippedMultipliers()
{
    return shipped().multipliers();
}

} // namespace

// The shipped tables, read through their bands: the game's figures the research notes give.
TEST(Multipliers, ShippedTablesGiveTheGamesFigures)
{
    const Multipliers &m = shippedMultipliers();
    const struct {
        std::int64_t gap; // character minus monster
        double experience;
        double damage;
    } gaps[] = {
        {0, 1.2, 1.1},     {1, 1.2, 1.12},   {-1, 1.2, 1.053}, {2, 1.1, 1.14}, {-4, 1.1, 0.918}, {5, 1.05, 1.2},
        {-5, 1.05, 0.875}, {-6, 1.05, 0.85}, {9, 1.05, 1.2},   {10, 1.0, 1.2}, {-10, 1.0, 0.75}, {-20, 0.9, 0.5},
        {25, 0.85, 1.2},   {-40, 0.0, 0.0},  {-90, 0.0, 0.0},  {90, 0.7, 1.2},
    };
    for (const auto &g : gaps) {
        SCOPED_TRACE(g.gap);
        EXPECT_NEAR(m.experience(g.gap), g.experience, 1e-9);
        EXPECT_NEAR(m.levelGapDamage(g.gap), g.damage, 1e-9);
    }
    // The Arcane rows turn on the ratio: 659/600 is just under 1.1 and still gives 1.0, while
    // 660/600 reaches the next band. The Authentic rows turn on the difference: 39 - 30 = 9
    // changes nothing, 40 - 30 = 10 gives 1.05.
    const struct {
        ForceKind kind;
        std::int64_t have;
        std::int64_t need;
        double damage;
    } forces[] = {
        {ForceKind::Arcane, 600, 600, 1.0},   {ForceKind::Arcane, 659, 600, 1.0},
        {ForceKind::Arcane, 660, 600, 1.1},   {ForceKind::Arcane, 899, 600, 1.3},
        {ForceKind::Arcane, 900, 600, 1.5},   {ForceKind::Arcane, 5000, 600, 1.5},
        {ForceKind::Arcane, 599, 600, 0.8},   {ForceKind::Arcane, 0, 600, 0.1},
        {ForceKind::Authentic, 30, 30, 1.0},  {ForceKind::Authentic, 39, 30, 1.0},
        {ForceKind::Authentic, 40, 30, 1.05}, {ForceKind::Authentic, 80, 30, 1.25},
        {ForceKind::Authentic, 29, 30, 0.9},  {ForceKind::Authentic, 10, 130, 0.05},
        {ForceKind::None, 0, 0, 1.0},
    };
    for (const auto &f : forces) {
        SCOPED_TRACE(std::to_string(f.have) + " of " + std::to_string(f.need));
        EXPECT_NEAR(m.forceDamage(f.kind, f.have, f.need), f.damage, 1e-9);
    }
}

TEST(Multipliers, BandsOfEveryShapeAndKeysBeyondThem)
{
    std::string error;
    // Columns are found by header name, so the extra source column is ignored, and the last two
    // rows may leave it out.
    const std::optional<Multipliers::Table> table = Multipliers::Table::parse(
        "# comment\nkey\tpercent\tsource\n>=+50\t125\ta\n+40..+49\t120\tb\n10-29.99\t30\tc\n0\t100\n<0\t90\n", "key",
        "percent", &error);
    ASSERT_TRUE(table) << error;
    // Both ends of a band belong to it. In a gap the distance decides: 3 is 3 from 0 and 7 from
    // 10, so it takes 100; 35 is 5 from 40 but 5.01 from 29.99, so it takes 120.
    const struct {
        double key;
        double percent;
    } cases[] = {{50, 125},
                 {1e6, 125},
                 {49, 120},
                 {40, 120},
                 {29, 30},
                 {10, 30},
                 {0, 100},
                 {-1, 90},
                 {-1e6, 90},
                 // Between bands: the nearest one.
                 {3, 100},
                 {35, 120}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(table->percentAt(c.key), c.percent) << c.key;
}

TEST(Multipliers, RefusesATableThatIsNotOneAndSaysWhich)
{
    const struct {
        const char *what;
        const char *text;
    } cases[] = {
        {"no header", ""},
        {"the value column named otherwise", "key\tdamage_percent\n0\t100\n"},
        {"a key that is no band", "key\tpercent\nabout 5\t100\n"},
        {"a band upside down", "key\tpercent\n10-5\t100\n"},
        {"no percentage", "key\tpercent\n5\n"},
        {"a percentage that is no number", "key\tpercent\n5\tmany\n"},
        {"no bands", "key\tpercent\n"},
    };
    for (const auto &c : cases) {
        // A fresh string for each row, so a message left by an earlier row cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(Multipliers::Table::parse(c.text, "key", "percent", &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    EXPECT_FALSE(Multipliers::load("/nonexistent", &error));
    EXPECT_NE(error.find("/nonexistent/level_gap_exp.tsv"), std::string::npos) << error;
}
