// The advice's precedence: the personal recommendation, the API's Forces, the typed
// ones, the table's row.
#include "rules/advice.h"
#include "rules_fixture.h"

#include <gtest/gtest.h>

using namespace rulestest;
using rules::Advice;
using rules::AdviceInput;
using rules::ForceKind;
using rules::Forces;
using rules::Kind;
using rules::Source;

namespace {

// Two Arcane grounds at 240 a Force apart, one Authentic ground, and the table's row.
const rules::Rules &data()
{
    static const rules::Rules r = over({{1, "셀라스", "낮은 곳", 240, "arcane", 600, {241}},
                                        {2, "셀라스", "높은 곳", 240, "arcane", 700, {241}, 3'000'000},
                                        {3, "세르니움", "해변", 260, "authentic", 30, {262}},
                                        {4, "리멘", "세계", 255, "arcane", 880, {263}, 900'000}});
    return r;
}

rules::TableRow row()
{
    return rules::TableRow{"셀라스", "낮은 곳", "몬스터 Lv.241", 600};
}

rules::PersonalAnswer personal()
{
    rules::PersonalAnswer answer;
    answer.ground = rules::ShownGround{"서버 지역", "서버 맵", ForceKind::Arcane, 650, {}, ""};
    answer.forces = Forces{650, std::nullopt};
    return answer;
}

} // namespace

TEST(Advice, ThePersonalReplyThenTheApiThenTheTypedForceThenTheTable)
{
    const struct {
        const char *what;
        bool personal;
        std::optional<Forces> api;
        std::optional<Forces> typed;
        Source source;
        const char *ground;
        std::optional<std::int64_t> have;
    } cases[] = {
        {"everything", true, Forces{1000, 0}, Forces{600, 0}, Source::Personal, "서버 맵", 650},
        {"API and typed", false, Forces{1000, 0}, Forces{600, 0}, Source::Api, "높은 곳", 1000},
        {"typed only", false, std::nullopt, Forces{650, std::nullopt}, Source::Typed, "낮은 곳", 650},
        // Below 260 only the Arcane Force picks: a typed Authentic one leaves the table.
        {"a typed Force of no use here", false, std::nullopt, Forces{std::nullopt, 500}, Source::Table, "낮은 곳",
         std::nullopt},
        {"nothing known", false, std::nullopt, std::nullopt, Source::Table, "낮은 곳", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AdviceInput input;
        input.level = 240;
        input.kind = Kind::Efficiency;
        if (c.personal)
            input.personal = personal();
        input.api = c.api;
        input.typed = c.typed;
        input.row = row();
        const std::optional<Advice> advice = rules::advise(&data().picker(), input);
        ASSERT_TRUE(advice);
        EXPECT_EQ(advice->source, c.source);
        EXPECT_EQ(advice->ground.name, c.ground);
        EXPECT_EQ(advice->have, c.have);
    }
}

// The table's row comes with its facts where the data know its ground, and with where
// the table moves next.
TEST(Advice, TheTablesRowCarriesItsGroundsFactsAndTheNextRow)
{
    AdviceInput input;
    input.level = 240;
    input.row = row();
    input.rowNext = rules::TableNext{245, rules::TableRow{"셀라스", "높은 곳", "몬스터 Lv.241", 700}};
    const std::optional<Advice> advice = rules::advise(&data().picker(), input);
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->ground.force, ForceKind::Arcane);
    EXPECT_EQ(advice->ground.monsters, std::vector<std::int64_t>{241});
    EXPECT_EQ(advice->ground.note, "몬스터 Lv.241");
    ASSERT_TRUE(advice->next);
    EXPECT_EQ(advice->next->level, 245);
    EXPECT_EQ(advice->next->ground.name, "높은 곳");
    // Without the rules' data the row stands alone, its Force of the level's kind.
    const std::optional<Advice> bare = rules::advise(nullptr, input);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->ground.force, ForceKind::Arcane);
    EXPECT_TRUE(bare->ground.monsters.empty());
    EXPECT_TRUE(bare->alternatives.empty());
}

// A Force picks the ground, what it still needs for the better one, and the alternatives.
TEST(Advice, APickNamesTheNextGroundWithTheForceItStillNeeds)
{
    AdviceInput input;
    input.level = 240;
    input.typed = Forces{650, std::nullopt};
    input.row = row();
    const std::optional<Advice> advice = rules::advise(&data().picker(), input);
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->ground.name, "낮은 곳");
    ASSERT_TRUE(advice->next);
    EXPECT_EQ(advice->next->ground.name, "높은 곳");
    EXPECT_EQ(advice->next->moreForce, 50);
    EXPECT_EQ(advice->next->level, 240);
}

TEST(Advice, AShortfallNamesTheGroundNearestToReach)
{
    AdviceInput input;
    input.level = 262;
    input.typed = Forces{100, 10};
    const std::optional<Advice> advice = rules::advise(&data().picker(), input);
    ASSERT_TRUE(advice);
    EXPECT_TRUE(advice->shortOfForce);
    EXPECT_EQ(advice->ground.name, "해변");
    EXPECT_EQ(advice->have, 10);
    EXPECT_EQ(advice->ground.need, 30);
    // A personal reply short of every ground says so with its minimum.
    rules::PersonalAnswer answer;
    answer.shortKind = ForceKind::Authentic;
    answer.minimum = 30;
    answer.forces = Forces{std::nullopt, 10};
    input.personal = answer;
    const std::optional<Advice> reply = rules::advise(&data().picker(), input);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, Source::Personal);
    EXPECT_TRUE(reply->shortOfForce);
    EXPECT_EQ(reply->ground.force, ForceKind::Authentic);
    EXPECT_EQ(reply->ground.need, 30);
    EXPECT_EQ(reply->have, 10);
}

// From 295 기어드락 is open, but no data hold its grounds.
TEST(Advice, SaysWhereTheGroundsOfANewAreaAreNotKnown)
{
    for (const std::int64_t level : {240, 294, 295, 299}) {
        AdviceInput input;
        input.level = level;
        input.row = row();
        const std::optional<Advice> advice = rules::advise(nullptr, input);
        ASSERT_TRUE(advice);
        EXPECT_EQ(advice->unknownGroundsAhead, level >= rules::geardrakLevel) << level;
    }
    EXPECT_FALSE(rules::advise(&data().picker(), AdviceInput{}));
}
