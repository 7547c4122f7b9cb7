#include "rules_fixture.h"

#include <gtest/gtest.h>

using namespace rulestest;
using rules::Arrival;
using rules::Forces;

// The first symbol of each kind, on the day its region opens.
TEST(Arrival, AFreshCharacterHasItsFirstSymbolAtLevelOne)
{
    const Arrival &a = shipped().arrival();
    EXPECT_EQ(a.at(199), (Forces{0, 0}));
    EXPECT_EQ(a.at(rules::arcaneLevel).arcane, 30);
    EXPECT_EQ(a.at(rules::arcaneLevel).authentic, 0);
    const std::vector<Arrival::Symbol> at260 = a.symbolsAt(rules::authenticLevel);
    ASSERT_FALSE(at260.empty());
    EXPECT_EQ(at260.back().region, "세르니움");
    EXPECT_EQ(at260.back().level, 1);
    EXPECT_EQ(a.at(rules::authenticLevel).authentic, 10);
}

// One level worked through by hand: at 210 the character has spent ten levels at 0.2 days
// each doing 소멸의 여로's daily quest (20 a day): 40 growth, symbol Lv.3 (27 reached, 47
// not), ✦50; 츄츄 아일랜드 opens that day at Lv.1, ✦30.
TEST(Arrival, SymbolsGrowByTheirDailyQuestAtThePace)
{
    const Arrival &a = shipped().arrival();
    EXPECT_NEAR(Arrival::daysBetween(200, 210), 2.0, 1e-9);
    const std::vector<Arrival::Symbol> symbols = a.symbolsAt(210);
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].region, "소멸의 여로");
    EXPECT_EQ(symbols[0].level, 3);
    EXPECT_EQ(symbols[0].forceGiven, 50);
    EXPECT_EQ(symbols[1].level, 1);
    EXPECT_EQ(a.at(210).arcane, 80);
}

// A level-up changes no symbol for the worse, and no symbol passes its highest level.
TEST(Arrival, ForcesOnlyGrowAndStopAtTheSymbolsHighestLevel)
{
    const Arrival &a = shipped().arrival();
    Forces before{0, 0};
    for (std::int64_t level = 1; level <= rules::topLevel; ++level) {
        const Forces now = a.at(level);
        EXPECT_GE(*now.arcane, *before.arcane) << level;
        EXPECT_GE(*now.authentic, *before.authentic) << level;
        before = now;
    }
    EXPECT_EQ(a.at(rules::lastTableLevel).arcane, 6 * 220);
    for (const Arrival::Symbol &symbol : a.symbolsAt(rules::topLevel))
        EXPECT_LE(symbol.level, symbol.force == rules::ForceKind::Arcane ? 20 : 11) << symbol.region;
}

TEST(Arrival, RefusesFilesThatAreNotTheSymbolTables)
{
    const char *levels = "kind\tlevel\tforce\tgrowth_to_next\tgrowth_from_lv1_to_this_level\narcane\t1\t30\t12\t0\n"
                         "arcane\t2\t40\t15\t12\n";
    const char *symbols = "kind\tregion\topens_at\tdaily_growth\nsource\narcane\t여로\t200\t20\n";
    const struct {
        const char *what;
        const char *symbols;
        const char *levels;
    } cases[] = {
        {"a symbol line that is no symbol", symbols, levels},
        {"a kind without levels", "kind\tregion\topens_at\tdaily_growth\nauthentic\t세르니움\t260\t30\n", levels},
        {"levels out of order", "kind\tregion\topens_at\tdaily_growth\narcane\t여로\t200\t20\n",
         "kind\tlevel\tforce\tgrowth_to_next\tgrowth_from_lv1_to_this_"
         "level\narcane\t1\t30\t12\t0\narcane\t3\t40\t15\t12\n"},
        {"an opening level beyond the game's", "kind\tregion\topens_at\tdaily_growth\narcane\t여로\t400\t20\n", levels},
        {"no header", "arcane\t여로\t200\t20\n", levels},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(Arrival::parse(c.symbols, c.levels, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    EXPECT_TRUE(Arrival::parse("kind\tregion\topens_at\tdaily_growth\narcane\t여로\t200\t20\n", levels, &error))
        << error;
}
