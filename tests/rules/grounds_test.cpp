/*
 * Checks how the grounds table is read from tab-separated text and what is derived from it. Most
 * tests build a small text, pass it to Grounds::parse, assert that it gave a table, then look
 * grounds up by region and name to compare fields, estimates or toughness. The refusal test takes
 * the other path, where parse or load gives nothing and the error text must say why. One test uses
 * the shipped data instead and joins the grounds with the multipliers in a Scoring, to see that
 * they serve the whole range of table levels.
 */
#include "rules/scoring.h"
#include "rules_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rulestest;
using rules::ForceKind;
using rules::Ground;
using rules::Grounds;

TEST(Grounds, ReadsEveryColumnOfAGround)
{
    std::string error;
    // The lines end in CRLF here and in a bare LF in the refusal cases. With route and star Force
    // as the last columns, a carriage return left on the line would end up in the final value, 25.
    const std::string text = std::string(header) + "\r\n"
        + "410000520\t세르니움\t세르니움\t해변 암석 지대 "
          "1\t260\tauthentic\t30\t260,261\t34\t58665674\t3743688000\t5\t3\t2200\t0\t1\t"
          "→ 여기\t25\r\n";
    const std::optional<Grounds> grounds = Grounds::parse(text, &error);
    // An assertion that stops the test, because the lines below dereference the optional.
    ASSERT_TRUE(grounds) << error;
    const Ground *g = grounds->find("세르니움", "해변 암석 지대 1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->id, 410000520);
    EXPECT_EQ(g->entry, 260);
    EXPECT_EQ(g->force, ForceKind::Authentic);
    EXPECT_EQ(g->need, 30);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(g->monsters, (std::vector<std::int64_t>{260, 261}));
    EXPECT_EQ(g->spawns, 34);
    EXPECT_EQ(g->spawnExp, 58665674);
    EXPECT_EQ(g->meanHp, 3743688000);
    EXPECT_EQ(g->floors, 5);
    EXPECT_EQ(g->ropes, 3);
    EXPECT_EQ(g->width, 2200);
    // Swimming is 0 and flying is 1 in the row, so reading the two flags in the wrong order fails
    // here.
    EXPECT_FALSE(g->swim);
    EXPECT_TRUE(g->fly);
    EXPECT_EQ(g->route, "→ 여기");
    EXPECT_EQ(g->starForce, 25);
    EXPECT_FALSE(g->estimated);
    // Region and name must both match: first the name differs under a known region, then the
    // region differs under a known name.
    EXPECT_EQ(grounds->find("세르니움", "해변 암석 지대 2"), nullptr);
    EXPECT_EQ(grounds->find("오디움", "해변 암석 지대 1"), nullptr);
}

TEST(Grounds, RefusesAFaultyFileAndSaysWhere)
{
    const std::string good = "1\t지역\t거리\t맵\t200\tarcane\t30\t200\t20\t100\t100\t1\t0\t1000\t0\t0\t\t";
    const auto with = [&](const std::string &line) { return std::string(header) + "\n" + good + "\n" + line + "\n"; };
    const struct {
        const char *what;
        std::string text;
        const char *says;
    } cases[] = {
        {"the older format", "ground\t200\t30\t소멸의 여로\t풍화된 즐거움의 땅\n",
         "not a grounds file of this version"},
        {"no grounds", std::string(header) + "\n", "no grounds"},
        {"too few columns", with("2\t지역\t거리\t맵2\t200\tarcane\t30"), "line 3"},
        {"a map twice", with("1\t지역\t거리\t맵2\t200\tarcane\t30\t200\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"), "twice"},
        {"a name twice in a region",
         with("2\t지역\t거리\t맵\t200\tarcane\t30\t200\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"), "a second ground"},
        {"an unknown Force", with("2\t지역\t거리\t맵2\t200\tstar\t30\t200\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"),
         "Force"},
        {"a need without a Force", with("2\t지역\t거리\t맵2\t200\tnone\t30\t200\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"),
         "need"},
        {"monsters out of order",
         with("2\t지역\t거리\t맵2\t200\tarcane\t30\t202,201\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"), "monster levels"},
        {"a monster above the top level",
         with("2\t지역\t거리\t맵2\t200\tarcane\t30\t301\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"), "monster levels"},
        {"monsters without experience", with("2\t지역\t거리\t맵2\t200\tarcane\t30\t201\t20\t\t\t1\t0\t1000\t0\t0\t\t"),
         "experience"},
        {"a swimming flag of 2", with("2\t지역\t거리\t맵2\t200\tarcane\t30\t201\t20\t100\t100\t1\t0\t1000\t2\t0\t\t"),
         "swimming"},
        {"an entry level above the top",
         with("2\t지역\t거리\t맵2\t301\tarcane\t30\t201\t20\t100\t100\t1\t0\t1000\t0\t0\t\t"), "entry level"},
        {"no estimate for monsterless grounds",
         with("2\t지역\t거리\t맵2\t275\tauthentic\t230\t\t20\t\t\t1\t0\t1000\t0\t0\t\t"), "estimate"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(Grounds::parse(c.text, &error)) << c.what;
        // Matches only a fragment, so the wording around it may change, but the refusal has to
        // come from the intended check and not from an earlier one.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // A file that can't be opened must fail like a faulty one, with its path in the error.
    EXPECT_FALSE(Grounds::load("/nonexistent/Grounds.tsv", &error));
    EXPECT_NE(error.find("/nonexistent/Grounds.tsv"), std::string::npos) << error;
}

// An area whose monsters the data do not hold gets monsters rising from its entry level
// over its Force tiers, with experience and HP on the trend of the known Authentic areas.
TEST(Grounds, EstimatesTheMonstersOfAnAreaWithoutThem)
{
    std::string error;
    const std::optional<Grounds> grounds
        = Grounds::parse(text({{1, "가", "낮은 곳", 260, "authentic", 30, {260}, 100 * 30, 1000},
                               {2, "가", "높은 곳", 260, "authentic", 50, {270}, 200 * 30, 4000},
                               {3, "나", "봄", 275, "authentic", 230, {}},
                               {4, "나", "여름", 275, "authentic", 260, {}},
                               {5, "나", "가을", 275, "authentic", 280, {}}}),
                         &error);
    ASSERT_TRUE(grounds) << error;
    const struct {
        const char *name;
        std::int64_t monster;
    } cases[] = {{"봄", 275}, {"여름", 277}, {"가을", 279}};
    // The levels follow the order of the tiers, not the size of the Force steps: needs of 230, 260
    // and 280 give 275, 277 and 279, two levels a tier although the steps are 30 and 20.
    for (const auto &c : cases) {
        const Ground *g = grounds->find("나", c.name);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->estimated);
        EXPECT_EQ(g->monsters, std::vector<std::int64_t>{c.monster}) << c.name;
    }
    // Experience a monster doubles every ten levels on the known areas: 275 gives 2^1.5 × 200.
    const Ground *spring = grounds->find("나", "봄");
    // spawnExp covers all spawns, so it is divided by their number to get one monster's share.
    // Level 275 is half of a ten-level doubling past 270: 200 × 2^0.5 is about 283.
    EXPECT_NEAR(double(spring->spawnExp) / double(spring->spawns), 200 * std::pow(2.0, 0.5), 1);
    // HP goes from 1000 to 4000 in ten levels, so five more levels double it, to 8000.
    EXPECT_NEAR(double(spring->meanHp), 4000 * std::pow(4.0, 0.5), 2);
    EXPECT_FALSE(grounds->find("가", "낮은 곳")->estimated);
}

// Toughness compares a ground's monsters with those of the same kind of Force and level.
TEST(Grounds, ToughnessComparesMonstersOfTheSameForceAndLevel)
{
    std::string error;
    const std::optional<Grounds> grounds
        = Grounds::parse(text({{1, "가", "보통1", 200, "arcane", 30, {200}, 1000, 100},
                               {2, "가", "보통2", 200, "arcane", 30, {201}, 1000, 100},
                               {3, "가", "질긴 곳", 200, "arcane", 30, {200}, 1000, 300},
                               {4, "나", "다른 힘", 200, "authentic", 30, {200}, 1000, 5000},
                               {5, "다", "외톨이", 200, "arcane", 30, {230}, 1000, 999}}),
                         &error);
    ASSERT_TRUE(grounds) << error;
    // The Arcane peers at 200 and 201 have 100, 100 and 300 HP for equal experience. Measured
    // against their mean of 167 these two would give 0.6 and 1.8, so 1.0 and 3.0 need a typical
    // value such as the median, which one tough ground doesn't move. The Authentic ground's 5000
    // HP must stay out of it.
    EXPECT_DOUBLE_EQ(grounds->toughness(*grounds->find("가", "보통1")), 1.0);
    EXPECT_DOUBLE_EQ(grounds->toughness(*grounds->find("가", "질긴 곳")), 3.0);
    // Too few peers to compare with: as tough as usual.
    EXPECT_DOUBLE_EQ(grounds->toughness(*grounds->find("나", "다른 힘")), 1.0);
    // Arcane like the first three, but at level 230 it is 29 levels from the nearest of them.
    EXPECT_DOUBLE_EQ(grounds->toughness(*grounds->find("다", "외톨이")), 1.0);
}

// The shipped file: grounds for every level, none of them only in the older client's data
// (the generator keeps those only with a reason, and keeps none).
TEST(Grounds, ShippedFileCoversTheTablesLevels)
{
    const Grounds &g = shipped().grounds();
    EXPECT_GT(g.all().size(), 500u);
    const rules::Scoring scoring(g, shipped().multipliers());
    for (std::int64_t level = rules::firstTableLevel; level <= rules::lastTableLevel; ++level) {
        // One candidate is enough; the loop looks for levels with no ground at all, both ends of
        // the range included.
        const bool some = std::any_of(g.all().begin(), g.all().end(),
                                      [&](const Ground &ground) { return scoring.candidate(ground, level); });
        EXPECT_TRUE(some) << level;
    }
}

// However steep a trend the known grounds make, an estimate stays a figure a file could hold.
TEST(Grounds, EstimatesStayWithinWhatAFileMayHold)
{
    std::string error;
    // HP grows a millionfold from level 1 to level 2. Carried on to 299 that is about 10^1788,
    // beyond a double as well as a 64-bit integer, so the limit has to apply before the figure
    // becomes an integer.
    const std::optional<Grounds> grounds
        = Grounds::parse(text({{1, "가", "낮은 곳", 260, "authentic", 30, {1}, 30, 1},
                               {2, "가", "높은 곳", 260, "authentic", 50, {2}, 30 * 1'000'000, 1'000'000},
                               {3, "나", "먼 곳", 299, "authentic", 230, {}}}),
                         &error);
    ASSERT_TRUE(grounds) << error;
    const Ground *far = grounds->find("나", "먼 곳");
    ASSERT_NE(far, nullptr);
    // The lower bounds matter as much as the upper ones: an overflow that wrapped to a negative
    // number or zero would still pass the upper check.
    EXPECT_GT(far->spawnExp, 0);
    EXPECT_LE(far->spawnExp, std::int64_t(1) << 50);
    EXPECT_GT(far->meanHp, 0);
    EXPECT_LE(far->meanHp, std::int64_t(1) << 55);
}
