// The days of symbol daily quests to more Force: symbols grown by hand-worked days on a
// short ladder, at the quests' daily amounts and at a gain measured from snapshots.

#include "rules/symbol_days.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using rules::DailySymbolGain;
using rules::SymbolLadder;
using rules::SymbolLadders;
using rules::SymbolSnapshot;
using rules::nexon::Symbol;
using rules::nexon::SymbolKind;

// The first five levels of each kind (the game's own first steps), so that a symbol is at
// its highest at level 5.
SymbolLadders ladders()
{
    SymbolLadders out;
    out.arcane.steps = {{30, 12}, {40, 15}, {50, 20}, {60, 27}, {70, 0}};
    out.authentic.steps = {{10, 29}, {20, 76}, {30, 141}, {40, 224}, {50, 0}};
    out.grandAuthentic = out.authentic;
    return out;
}

Symbol symbol(SymbolKind kind, const std::string &region, std::int64_t level, std::int64_t growth,
              std::optional<std::int64_t> needed = std::nullopt)
{
    Symbol s;
    s.kind = kind;
    s.region = region;
    s.level = level;
    s.growth = growth;
    s.growthNeeded = needed;
    s.force = ladders().of(kind).steps[std::size_t(level - 1)].force;
    return s;
}

DailySymbolGain gains(std::map<std::string, double> perRegion)
{
    return {std::move(perRegion), false};
}

TEST(SymbolDays, DaysOfDailiesToMoreForce)
{
    // 소멸의 여로 from level 1 at 20 a day: day 1 reaches 2 (8 over), day 2 reaches 3 (13
    // over), day 3 reaches 4 (13 over), day 4 reaches 5, the highest: +10 Force each day.
    const std::vector<Symbol> one{symbol(SymbolKind::Arcane, "소멸의 여로", 1, 0, 12)};
    const DailySymbolGain quests = gains({{"소멸의 여로", 20}, {"츄츄 아일랜드", 20}, {"세르니움", 30}});
    struct {
        const char *label;
        std::vector<Symbol> symbols;
        bool arcane;
        std::int64_t more;
        DailySymbolGain gain;
        std::optional<int> days;
    } const cases[] = {
        {"no more Force needed", one, true, 0, quests, 0},
        {"one level", one, true, 10, quests, 1},
        {"two levels", one, true, 20, quests, 2},
        {"up to the highest level", one, true, 40, quests, 4},
        {"more than the symbol can give", one, true, 50, quests, std::nullopt},
        {"no daily gain", one, true, 10, gains({}), std::nullopt},
        {"two symbols grow side by side",
         {symbol(SymbolKind::Arcane, "소멸의 여로", 1, 0), symbol(SymbolKind::Arcane, "츄츄 아일랜드", 1, 0)},
         true,
         40,
         quests,
         2},
        {"the API's need for the current level before the ladder's",
         {symbol(SymbolKind::Arcane, "소멸의 여로", 1, 0, 100)},
         true,
         10,
         quests,
         5},
        {"growth already held", {symbol(SymbolKind::Arcane, "소멸의 여로", 2, 14)}, true, 10, quests, 1},
        {"a symbol at its highest level",
         {symbol(SymbolKind::Arcane, "소멸의 여로", 5, 0)},
         true,
         10,
         quests,
         std::nullopt},
        {"Authentic Force counts no Arcane symbol", one, false, 10, quests, std::nullopt},
        {"Authentic Force counts the Grand Authentic symbols",
         {symbol(SymbolKind::Authentic, "세르니움", 1, 0), symbol(SymbolKind::GrandAuthentic, "탈라하트", 1, 0)},
         false,
         20,
         gains({{"세르니움", 30}, {"탈라하트", 15}}),
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(rules::daysToForce(c.symbols, c.arcane, c.more, c.gain, ladders()), c.days);
    }
}

TEST(SymbolDays, TheDailyGainIsMeasuredFromSnapshotsDaysApartElseTheDefaults)
{
    const sys_days today = sys_days(year(2026) / December / 17);
    const std::map<std::string, double> defaults{{"레헬른", 40}, {"아르카나", 40}};
    const SymbolSnapshot before{today - days(3), {symbol(SymbolKind::Arcane, "레헬른", 3, 5)}};
    const SymbolSnapshot now{
        today, {symbol(SymbolKind::Arcane, "레헬른", 4, 10), symbol(SymbolKind::Arcane, "아르카나", 1, 3)}};
    // 레헬른 held 12 + 15 + 5 = 32 three days ago and 12 + 15 + 20 + 10 = 57 now.
    const DailySymbolGain measured = rules::dailySymbolGain({now, before}, ladders(), defaults);
    EXPECT_TRUE(measured.measured);
    EXPECT_DOUBLE_EQ(measured.perRegion.at("레헬른"), 25.0 / 3);
    EXPECT_DOUBLE_EQ(measured.perRegion.at("아르카나"), 40) << "a symbol new since then keeps the quests' amount";

    struct {
        const char *label;
        std::vector<SymbolSnapshot> snapshots;
    } const unmeasured[] = {
        {"no snapshot", {}},
        {"one day", {now}},
        {"two snapshots of one day", {now, {today, before.symbols}}},
        {"the other more than a week before", {now, {today - days(8), before.symbols}}},
    };
    for (const auto &c : unmeasured) {
        SCOPED_TRACE(c.label);
        const DailySymbolGain gain = rules::dailySymbolGain(c.snapshots, ladders(), defaults);
        EXPECT_FALSE(gain.measured);
        EXPECT_EQ(gain.perRegion, defaults);
    }

    // At the measured 8⅓ a day 레헬른 (level 4, 10 of 27) needs three days for level 5.
    EXPECT_EQ(rules::daysToForce({now.symbols[0]}, true, 10, measured, ladders()), 3);
}

} // namespace
