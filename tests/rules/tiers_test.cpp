#include "rules/tiers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using rules::Kind;
using rules::TierPick;
using rules::Tiers;

// Three levels that show every rule: at 258 two tiers of equal Force (the first listed
// wins) and candidates listed easiest first, one of them harder than some efficiency
// picks; at 259 no candidate (the next lower tier stands in); at 260 a single tier.
// Lines are out of Force order on purpose.
constexpr const char *fixture = "# test grounds\n"
                                "ground\t258\t300\t높은곳\t정상\n"
                                "ground\t258\t100\t낮은곳\t입구\n"
                                "ground\t258\t200\t중간\t첫째 길\n"
                                "ground\t258\t200\t중간\t둘째 길\n"
                                "terrain\t258\t300\t높은곳\t평평한 정상\n"
                                "terrain\t258\t100\t낮은곳\t평평한 입구\n"
                                "ground\t259\t100\t낮은곳\t입구\n"
                                "ground\t259\t300\t높은곳\t정상\n"
                                "\n"
                                "ground\t260\t30\t세르니움\t해변\n";

Tiers fixtureGrounds()
{
    std::string error;
    const std::optional<Tiers> parsed = Tiers::parse(fixture, &error);
    EXPECT_TRUE(parsed) << error;
    return parsed.value();
}

struct PickCase {
    std::int64_t level;
    Kind kind;
    std::int64_t force;
    TierPick::Outcome outcome;
    const char *map; // empty for NoGrounds
    std::int64_t need;
};

TEST(GroundsPick, FollowsTheRulesForEachLevelKindAndForce)
{
    using O = TierPick::Outcome;
    const Kind E = Kind::Efficiency, T = Kind::Terrain;
    const PickCase cases[] = {
        // Below the lowest tier: that tier with its need, for both kinds.
        {258, E, 99, O::ShortOfForce, "입구", 100},
        {258, T, 99, O::ShortOfForce, "입구", 100},
        {258, E, 0, O::ShortOfForce, "입구", 100},
        {258, E, -5, O::ShortOfForce, "입구", 100},
        // Exactly the need is enough; one short of the next tier keeps the lower one.
        {258, E, 100, O::Chosen, "입구", 100},
        {258, E, 199, O::Chosen, "입구", 100},
        {258, E, 200, O::Chosen, "첫째 길", 200},
        {258, E, 299, O::Chosen, "첫째 길", 200},
        {258, E, 300, O::Chosen, "정상", 300},
        {258, E, 1'000'000, O::Chosen, "정상", 300},
        // Terrain: the first candidate no harder than the efficiency pick.
        {258, T, 100, O::Chosen, "평평한 입구", 100},
        {258, T, 250, O::Chosen, "평평한 입구", 100},
        {258, T, 299, O::Chosen, "평평한 입구", 100},
        {258, T, 300, O::Chosen, "평평한 정상", 300},
        // No candidate: the next lower tier, else the efficiency ground itself.
        {259, T, 300, O::Chosen, "입구", 100},
        {259, T, 299, O::Chosen, "입구", 100},
        {259, E, 300, O::Chosen, "정상", 300},
        {260, T, 30, O::Chosen, "해변", 30},
        {260, E, 29, O::ShortOfForce, "해변", 30},
        // Outside the covered levels.
        {257, E, 1000, O::NoGrounds, "", 0},
        {261, T, 1000, O::NoGrounds, "", 0},
        {0, E, 1000, O::NoGrounds, "", 0},
        {-1, T, 0, O::NoGrounds, "", 0},
    };
    const Tiers g = fixtureGrounds();
    for (const PickCase &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " kind " + std::to_string(static_cast<int>(c.kind))
                     + " force " + std::to_string(c.force));
        const TierPick pick = g.pick(c.level, c.kind, c.force);
        EXPECT_EQ(pick.outcome, c.outcome);
        EXPECT_EQ(pick.ground.map, c.map);
        EXPECT_EQ(pick.ground.force, c.need);
    }
}

TEST(GroundsPick, ReportsTheLevelsTheirGroundsAndForceType)
{
    const Tiers g = fixtureGrounds();
    EXPECT_EQ(g.firstLevel(), 258);
    EXPECT_EQ(g.lastLevel(), 260);
    EXPECT_FALSE(g.covers(257));
    EXPECT_TRUE(g.covers(259));
    EXPECT_FALSE(g.covers(261));
    const std::vector<rules::Tier> open = g.openAt(258);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open[0].map, "입구");
    EXPECT_EQ(open[1].map, "첫째 길");
    EXPECT_EQ(open[2].map, "둘째 길");
    EXPECT_EQ(open[3].map, "정상");
    EXPECT_EQ(open[3].region, "높은곳");
    EXPECT_TRUE(g.openAt(261).empty());
    EXPECT_EQ(g.minimum(258), 100);
    EXPECT_EQ(g.minimum(260), 30);
    EXPECT_EQ(g.minimum(300), 0);
    EXPECT_EQ(Tiers::forceTypeAt(200), rules::ForceType::Arcane);
    EXPECT_EQ(Tiers::forceTypeAt(259), rules::ForceType::Arcane);
    EXPECT_EQ(Tiers::forceTypeAt(260), rules::ForceType::Authentic);
    EXPECT_EQ(Tiers::forceTypeAt(289), rules::ForceType::Authentic);
}

TEST(GroundsParse, AcceptsWindowsLineEndsAndComments)
{
    std::string error;
    const auto g = Tiers::parse("# a\r\nground\t200\t30\tR\tM\r\n\r\n# b\r\n", &error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->pick(200, Kind::Efficiency, 30).ground.map, "M");
}

TEST(GroundsParse, RefusesFaultyFilesAndSaysWhy)
{
    const struct {
        const char *text;
        const char *why; // part of the error
    } cases[] = {
        {"", "no grounds"},
        {"# only a comment\n\n", "no grounds"},
        {"ground\t200\t30\tR\n", "line 1"},
        {"ground\t200\t30\tR\tM\textra\n", "line 1"},
        {"ground\t200\tmany\tR\tM\n", "line 1"},
        {"ground\t200\t30x\tR\tM\n", "line 1"},
        {"ground\t200\t0\tR\tM\n", "line 1"},
        {"ground\t200\t-30\tR\tM\n", "line 1"},
        {"ground\t200\t30\t\tM\n", "line 1"},
        {"ground\t200\t30\tR\t\n", "line 1"},
        {"ground\t 200\t30\tR\tM\n", "line 1"},
        {"ground\t0\t30\tR\tM\n", "line 1"},
        {"ground\t301\t30\tR\tM\n", "line 1"},
        {"ground\t99999999999\t30\tR\tM\n", "line 1"},
        {"grounds\t200\t30\tR\tM\n", "line 1"},
        {"ground 200 30 R M\n", "line 1"},
        {"ground\t200\t30\tR\tM\nground\t200\t30\tR\tM\n", "line 2: the same ground twice"},
        // A gap between covered levels.
        {"ground\t200\t30\tR\tM\nground\t202\t30\tR\tM\n", "level 201 is missing"},
        // A level named only by a terrain line has no ground open.
        {"ground\t200\t30\tR\tM\nterrain\t201\t30\tR\tM\nground\t202\t30\tR\tM\n", "no ground is open at level 201"},
        // A candidate whose Force no open ground needs.
        {"ground\t200\t30\tR\tM\nterrain\t200\t40\tR\tN\n", "needs a Force no ground open there needs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Tiers::parse(c.text, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(GroundsParse, LoadSaysWhichFileItCannotRead)
{
    std::string error;
    EXPECT_FALSE(Tiers::load("/nonexistent/Tiers.tsv", &error));
    EXPECT_NE(error.find("/nonexistent/Tiers.tsv"), std::string::npos) << error;
}

// The shipped file, as the program and the service load it.
class ShippedGrounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto loaded = Tiers::load(MAPLE_HUNT_SOURCE_DIR "/resources/Tiers.tsv", &error);
        ASSERT_TRUE(loaded) << error;
        grounds_ = std::move(*loaded);
    }
    std::optional<Tiers> grounds_;
};

TEST_F(ShippedGrounds, CoversLevels200To299WithTheirOwnForce)
{
    EXPECT_EQ(grounds_->firstLevel(), 200);
    EXPECT_EQ(grounds_->lastLevel(), 299);
    // Arcane River's lowest tier up to 259, Cernium's from 260.
    EXPECT_EQ(grounds_->minimum(200), 30);
    EXPECT_EQ(grounds_->openAt(259).back().region, "리멘");
    EXPECT_EQ(grounds_->openAt(259).back().force, 1000);
    EXPECT_EQ(grounds_->openAt(260).front().region, "세르니움");
    EXPECT_EQ(grounds_->openAt(289).back().region, "카르시온");
    EXPECT_EQ(grounds_->openAt(289).back().force, 500);
    // 탈라하트 opens at 290, its tiers up to ⬢700.
    EXPECT_EQ(grounds_->openAt(290).back().region, "탈라하트");
    EXPECT_EQ(grounds_->openAt(299).back().force, 700);
    EXPECT_EQ(grounds_->minimum(299), 30);
    for (std::int64_t level = 200; level <= 299; ++level) {
        for (const rules::Tier &g : grounds_->openAt(level))
            EXPECT_LT(g.force, level < 260 ? 1400 : level < 290 ? 600 : 800) << level << " " << g.map;
    }
}

TEST_F(ShippedGrounds, MoreForceNeverPicksAWeakerGround)
{
    for (std::int64_t level = 200; level <= 299; ++level) {
        for (Kind kind : {Kind::Efficiency, Kind::Terrain}) {
            std::int64_t previous = 0;
            for (std::int64_t force = 0; force <= 1400; force += 10) {
                const TierPick pick = grounds_->pick(level, kind, force);
                ASSERT_NE(pick.outcome, TierPick::Outcome::NoGrounds);
                if (pick.outcome == TierPick::Outcome::ShortOfForce) {
                    EXPECT_GT(pick.ground.force, force);
                    continue;
                }
                EXPECT_LE(pick.ground.force, force) << level;
                if (kind == Kind::Efficiency) {
                    EXPECT_GE(pick.ground.force, previous) << level << " " << force;
                    previous = pick.ground.force;
                }
            }
        }
    }
}

TEST_F(ShippedGrounds, TypedForceMovesThePickAtTheLevelsPlayersAsked)
{
    const struct {
        std::int64_t level;
        std::int64_t force;
        TierPick::Outcome outcome;
        const char *region;
        std::int64_t need;
    } cases[] = {
        {230, 20, TierPick::Outcome::ShortOfForce, "소멸의 여로", 30},
        {230, 300, TierPick::Outcome::Chosen, "아르카나", 280},
        {230, 520, TierPick::Outcome::Chosen, "모라스", 520},
        {255, 700, TierPick::Outcome::Chosen, "문브릿지", 700},
        {255, 900, TierPick::Outcome::Chosen, "리멘", 880},
        {280, 29, TierPick::Outcome::ShortOfForce, "세르니움", 30},
        {280, 200, TierPick::Outcome::Chosen, "오디움", 200},
        {280, 400, TierPick::Outcome::Chosen, "아르테리아", 400},
        {289, 500, TierPick::Outcome::Chosen, "카르시온", 500},
        {295, 629, TierPick::Outcome::Chosen, "카르시온", 500},
        {295, 660, TierPick::Outcome::Chosen, "탈라하트", 660},
    };
    for (const auto &c : cases) {
        const TierPick pick = grounds_->pick(c.level, Kind::Efficiency, c.force);
        EXPECT_EQ(pick.outcome, c.outcome) << c.level << " " << c.force;
        EXPECT_EQ(pick.ground.region, c.region) << c.level << " " << c.force;
        EXPECT_EQ(pick.ground.force, c.need) << c.level << " " << c.force;
    }
}

} // namespace
