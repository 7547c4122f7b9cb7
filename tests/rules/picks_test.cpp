// The scoring and the picks over small sets of grounds made for each rule.
#include "rules_fixture.h"

#include <gtest/gtest.h>

using namespace rulestest;
using rules::ForceKind;
using rules::Forces;
using rules::Kind;
using rules::Pick;

namespace {

const rules::Ground &ground(const rules::Rules &r, const char *region, const char *name)
{
    const rules::Ground *g = r.grounds().find(region, name);
    EXPECT_NE(g, nullptr) << name;
    return *g;
}

std::string nameOf(const Pick &pick)
{
    return pick.chosen.ground ? pick.chosen.ground->name : std::string("(none)");
}

} // namespace

TEST(Picks, TerrainWantsFewFloorsButStillFairPay)
{
    const rules::Rules r = over({{1, "가", "넓은 곳", 240, "arcane", 600, {240}, 1'000'000, 1'000'000, 1, 0},
                                 {2, "가", "많은 층", 240, "arcane", 600, {240}, 1'400'000, 1'000'000, 8, 6},
                                 {3, "가", "헤엄", 240, "arcane", 600, {240}, 2'000'000, 1'000'000, 1, 0, 30, true},
                                 {4, "가", "박한 곳", 240, "arcane", 600, {240}, 300'000, 1'000'000, 1, 0}});
    const Forces forces{900, 0};
    EXPECT_EQ(nameOf(r.picker().pick(240, Kind::Efficiency, forces)), "헤엄");
    EXPECT_EQ(nameOf(r.picker().pick(240, Kind::Terrain, forces)), "넓은 곳");
    // Swimming and pay below half the best are no 편한 지형.
    for (const rules::Option &o : r.picker().options(240, Kind::Terrain, forces)) {
        if (o.ground->name == "헤엄" || o.ground->name == "박한 곳") {
            EXPECT_EQ(o.value, 0) << o.ground->name;
        }
    }
}

// Candidates are grounds open at the level whose monsters are near it; the Force of each
// ground's own kind decides whether the character can enter.
TEST(Picks, FollowTheForceOfEachGroundsKindAndTheLevelWindow)
{
    const rules::Rules r = over({{1, "리멘", "리멘 맵", 255, "arcane", 880, {263}},
                                 {2, "세르니움", "세르니움 맵", 260, "authentic", 30, {263}, 3'000'000},
                                 {3, "미래", "아직 닫힘", 265, "authentic", 10, {263}, 9'000'000},
                                 {4, "옛날", "너무 낮음", 100, "none", 0, {250}, 9'000'000},
                                 {5, "높은 곳", "너무 높음", 200, "arcane", 30, {275}, 9'000'000}});
    const struct {
        Forces forces;
        Pick::Outcome outcome;
        const char *ground;
        std::int64_t shortBy;
    } cases[] = {
        {{1320, 10}, Pick::Outcome::Chosen, "리멘 맵", 0},
        {{1320, 30}, Pick::Outcome::Chosen, "세르니움 맵", 0},
        {{0, 30}, Pick::Outcome::Chosen, "세르니움 맵", 0},
        // Short of both: the ground nearest to reach, with what it still asks.
        {{800, 10}, Pick::Outcome::ShortOfForce, "세르니움 맵", 20},
        {{870, 0}, Pick::Outcome::ShortOfForce, "리멘 맵", 10},
    };
    for (const auto &c : cases) {
        const Pick pick = r.picker().pick(263, Kind::Efficiency, c.forces);
        SCOPED_TRACE(std::to_string(*c.forces.arcane) + " / " + std::to_string(*c.forces.authentic));
        EXPECT_EQ(pick.outcome, c.outcome);
        EXPECT_EQ(nameOf(pick), c.ground);
        EXPECT_EQ(pick.shortBy, c.shortBy);
    }
    EXPECT_EQ(r.picker().pick(100, Kind::Efficiency, Forces{}).outcome, Pick::Outcome::NoGrounds);
}

// A Force not known is what a character has on arrival at the level.
TEST(Picks, AnUnknownForceIsTheArrivalForce)
{
    const rules::Rules r = over(
        {{1, "여로", "여로 맵", 200, "arcane", 30, {200}}, {2, "여로", "큰 맵", 200, "arcane", 40, {200}, 5'000'000}});
    EXPECT_EQ(r.picker().assumed(200, Forces{}), (Forces{30, 0}));
    EXPECT_EQ(r.picker().assumed(200, Forces{std::nullopt, 7}), (Forces{30, 7}));
    EXPECT_EQ(nameOf(r.picker().pick(200, Kind::Efficiency, Forces{})), "여로 맵");
    EXPECT_EQ(nameOf(r.picker().pick(200, Kind::Efficiency, Forces{40, std::nullopt})), "큰 맵");
}

// Monsters all more than five above are left out while a closer ground is open.
TEST(Picks, FarAboveOnlyWhereNothingCloserIsOpen)
{
    const rules::Rules r = over(
        {{1, "가", "가까운 곳", 230, "arcane", 300, {232}}, {2, "가", "먼 곳", 230, "arcane", 400, {238}, 9'000'000}});
    EXPECT_EQ(nameOf(r.picker().pick(230, Kind::Efficiency, Forces{1000, 0})), "가까운 곳");
    const Pick short_ = r.picker().pick(230, Kind::Efficiency, Forces{200, 0});
    EXPECT_EQ(short_.outcome, Pick::Outcome::ShortOfForce);
    EXPECT_EQ(nameOf(short_), "가까운 곳");
    const rules::Rules farOnly = over({{2, "가", "먼 곳", 230, "arcane", 400, {238}, 9'000'000}});
    EXPECT_EQ(nameOf(farOnly.picker().pick(230, Kind::Efficiency, Forces{1000, 0})), "먼 곳");
}

// Near-ties keep the anchor's region and, closer still, the anchor itself.
TEST(Picks, NearTiesKeepTheRegionAndTheMapOfTheAnchor)
{
    const rules::Rules r = over({{1, "가", "가1", 240, "arcane", 600, {240}, 1'000'000},
                                 {2, "가", "가2", 240, "arcane", 600, {240}, 1'080'000},
                                 {3, "나", "나1", 240, "arcane", 600, {240}, 1'200'000},
                                 {4, "다", "다1", 240, "arcane", 600, {240}, 2'000'000}});
    const Forces forces{900, 0};
    const auto with = [&](const char *region, const char *name) {
        return nameOf(r.picker().pick(240, Kind::Efficiency, forces, &ground(r, region, name)));
    };
    EXPECT_EQ(nameOf(r.picker().pick(240, Kind::Efficiency, forces)), "다1");
    // 다1 pays two thirds more than 나1: the region is left.
    EXPECT_EQ(with("나", "나1"), "다1");
    const rules::Rules close = over({{1, "가", "가1", 240, "arcane", 600, {240}, 1'000'000},
                                     {2, "가", "가2", 240, "arcane", 600, {240}, 1'080'000},
                                     {3, "나", "나1", 240, "arcane", 600, {240}, 1'200'000}});
    const auto closeWith = [&](const char *region, const char *name) {
        return nameOf(close.picker().pick(240, Kind::Efficiency, forces, &ground(close, region, name)));
    };
    // 나1 pays 11 % more than 가2, within the region margin: 가 is kept, and its better map.
    EXPECT_EQ(closeWith("가", "가1"), "가2");
    // 가2 is within the map margin of nothing better in 가: it stays.
    EXPECT_EQ(closeWith("가", "가2"), "가2");
    EXPECT_EQ(closeWith("나", "나1"), "나1");
}

TEST(Picks, AlternativesAreTheNextBestGroundsTheCharacterCanEnter)
{
    const rules::Rules r = over({{1, "가", "첫째", 240, "arcane", 600, {240}, 3'000'000},
                                 {2, "가", "둘째", 240, "arcane", 600, {240}, 2'000'000},
                                 {3, "나", "셋째", 240, "arcane", 600, {240}, 1'500'000},
                                 {4, "나", "넷째", 240, "arcane", 600, {240}, 1'000'000},
                                 {5, "나", "닫힘", 240, "arcane", 2000, {240}, 9'000'000}});
    const Pick pick = r.picker().pick(240, Kind::Efficiency, Forces{900, 0});
    ASSERT_EQ(pick.alternatives.size(), 2u);
    EXPECT_EQ(pick.alternatives[0].ground->name, "둘째");
    EXPECT_EQ(pick.alternatives[1].ground->name, "셋째");
}

// After the pick: the better ground for the least more Force, else the next level's pick.
TEST(Picks, NextNamesTheBetterGroundAndTheForceItStillNeeds)
{
    const rules::Rules r = over({{1, "가", "지금", 240, "arcane", 600, {241}, 1'000'000},
                                 {2, "가", "조금 더", 240, "arcane", 640, {241}, 1'500'000},
                                 {3, "가", "훨씬 더", 240, "arcane", 900, {241}, 3'000'000},
                                 {4, "가", "비슷함", 240, "arcane", 620, {241}, 1'010'000},
                                 {5, "나", "다음 레벨", 243, "arcane", 600, {244}, 5'000'000}});
    const Forces forces{600, 0};
    const Pick now = r.picker().pick(240, Kind::Efficiency, forces);
    ASSERT_EQ(nameOf(now), "지금");
    const std::optional<rules::Next> next = r.picker().next(240, Kind::Efficiency, forces, now);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ground->name, "조금 더");
    EXPECT_EQ(next->moreForce, 40);
    EXPECT_EQ(next->level, 240);
    // With every ground open, what comes at a later level.
    const Forces all{5000, 0};
    const Pick top = r.picker().pick(240, Kind::Efficiency, all);
    const std::optional<rules::Next> later = r.picker().next(240, Kind::Efficiency, all, top);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->ground->name, "다음 레벨");
    EXPECT_EQ(later->level, 243);
    EXPECT_EQ(later->moreForce, 0);
}
