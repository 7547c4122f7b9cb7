// The one scoring, over grounds made for each of its parts.
#include "rules/scoring.h"
#include "rules_fixture.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

const rules::Ground &ground(const rules::Rules &r, const char *region, const char *name)
{
    const rules::Ground *g = r.grounds().find(region, name);
    EXPECT_NE(g, nullptr) << name;
    return *g;
}

} // namespace

// What a character earns on a ground, as the game's multipliers shape it.
TEST(Scoring, MonstersNearTheCharactersLevelAndForceToSparePayMost)
{
    const rules::Rules r = over({{1, "가", "같은 레벨", 240, "arcane", 600, {240}},
                                 {2, "가", "8 위", 240, "arcane", 600, {248}},
                                 {3, "가", "6 아래", 240, "arcane", 600, {234}},
                                 {4, "가", "계단", 240, "arcane", 600, {240}, 1'000'000, 1'000'000, 6, 10}});
    const rules::Scoring s(r.grounds(), r.multipliers());
    const auto perHour
        = [&](const char *name, std::int64_t have) { return s.score(ground(r, "가", name), 240, have).perHour; };
    // Within one level: 120 % experience; the need met exactly clears at 1 / 1.25 of the respawn.
    const rules::Score even = s.score(ground(r, "가", "같은 레벨"), 240, 600);
    EXPECT_DOUBLE_EQ(even.experience, 1.2);
    EXPECT_DOUBLE_EQ(even.damage, 1.0);
    EXPECT_DOUBLE_EQ(even.speed, 0.8);
    // Half again the need: 150 % damage, as fast as the map respawns, and no faster.
    EXPECT_DOUBLE_EQ(s.score(ground(r, "가", "같은 레벨"), 240, 900).speed, 1.0);
    EXPECT_DOUBLE_EQ(perHour("같은 레벨", 900), perHour("같은 레벨", 5000));
    EXPECT_GT(perHour("같은 레벨", 900), perHour("같은 레벨", 600));
    // Monsters 8 above pay less for the same spawn; 6 below pay less than equal ones, more than 8 above.
    EXPECT_LT(perHour("8 위", 900), perHour("같은 레벨", 900));
    EXPECT_LT(perHour("6 아래", 900), perHour("같은 레벨", 900));
    // Floors and ropes cost time.
    EXPECT_LT(perHour("계단", 900), perHour("같은 레벨", 900));
}

// 편한 지형 weighs effort heavily, and wants fair pay and dry land.
TEST(Scoring, TerrainValuesEffortAndRefusesPoorOrSwimmingGrounds)
{
    const rules::Rules r = over({{1, "가", "평지", 240, "arcane", 600, {240}, 1'000'000, 1'000'000, 1, 0},
                                 {2, "가", "많은 층", 240, "arcane", 600, {240}, 1'400'000, 1'000'000, 8, 6},
                                 {3, "가", "헤엄", 240, "arcane", 600, {240}, 2'000'000, 1'000'000, 1, 0, 30, true}});
    const rules::Scoring s(r.grounds(), r.multipliers());
    const auto score = [&](const char *name) { return s.score(ground(r, "가", name), 240, 900); };
    const double best = score("헤엄").perHour;
    using rules::Kind;
    EXPECT_EQ(rules::Scoring::value(Kind::Efficiency, ground(r, "가", "헤엄"), score("헤엄"), best), best);
    EXPECT_EQ(rules::Scoring::value(Kind::Terrain, ground(r, "가", "헤엄"), score("헤엄"), best), 0);
    // More experience on eight floors does not make up for the climbing.
    EXPECT_GT(rules::Scoring::value(Kind::Terrain, ground(r, "가", "평지"), score("평지"), best),
              rules::Scoring::value(Kind::Terrain, ground(r, "가", "많은 층"), score("많은 층"), best));
    // Less than half the best is not fair pay.
    EXPECT_EQ(rules::Scoring::value(Kind::Terrain, ground(r, "가", "평지"), score("평지"), 2.1 * score("평지").perHour),
              0);
}
