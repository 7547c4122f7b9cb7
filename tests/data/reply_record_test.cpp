#include "data/reply.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Consistent for Hero at 275: enough Force for both grounds.
Reply hero()
{
    return Reply{QStringLiteral("Hero"),
                 QStringLiteral("히어로"),
                 275,
                 1320,
                 98765432,
                 1200,
                 ReplyGround{QStringLiteral("오디움"), QStringLiteral("성문 1"), 1200},
                 ReplyGround{QStringLiteral("도원경"), QStringLiteral("숲 3"), 1320}};
}

// One row for matches: change edits the reply, while nickname and level are what the caller asked
// for. A mismatch can therefore be set up from either side.
struct MatchCase {
    // Becomes part of the test's name, so it may hold only ASCII letters, digits and underscores
    // and must be unique within its suite instantiation.
    const char *label;
    std::function<void(Reply &)> change;
    QString nickname;
    qint64 level;
    bool expected;
};

// Adds nothing to the base class; it ties MatchCase to the one test body that the Window, Names,
// Figures and Places tables share.
class Matches : public ::testing::TestWithParam<MatchCase> { };

TEST_P(Matches, DecidesConsistency)
{
    // A new reply for each case, so an edit cannot leak into the next one.
    Reply reply = hero();
    GetParam().change(reply);
    EXPECT_EQ(reply.matches(GetParam().nickname, GetParam().level), GetParam().expected);
}

// Leaves the reply at Hero and 275, for cases where only the requested values vary.
const auto same = [](Reply &) {};
// Captures by value, because the returned lambda is stored in a MatchCase and runs long after this
// call has ended; a reference to the parameter would dangle. The same holds for named below.
const auto atLevel = [](qint64 level) { return [level](Reply &r) { r.level = level; }; };
const auto named = [](QString name) { return [name](Reply &r) { r.name = name; }; };
// Below the minimum Force: no ground may be named.
const auto lacking = [](Reply &r) {
    // One short of the minimum, the closest value that still counts as lacking.
    r.force = 999;
    r.minimum = 1000;
    // Both places have to go: a reply that lacks Force and still names one is inconsistent, as the
    // lacking_force_with cases show.
    r.terrain.reset();
    r.efficiency.reset();
};

// Two rules meet here. The reply's level must equal the requested one, so 275 fails against 274
// and 276, and it must lie from 200 to 299. The atLevel cases set both sides alike, so 199 against
// 199 can fail only because of the window.
INSTANTIATE_TEST_SUITE_P(Window, Matches,
                         ::testing::Values(MatchCase{"consistent", same, "Hero", 275, true},
                                           MatchCase{"lowest_level", atLevel(200), "Hero", 200, true},
                                           MatchCase{"first_authentic_level", atLevel(260), "Hero", 260, true},
                                           MatchCase{"first_level_of_the_last_area", atLevel(290), "Hero", 290, true},
                                           MatchCase{"highest_level", atLevel(299), "Hero", 299, true},
                                           MatchCase{"below_the_window", atLevel(199), "Hero", 199, false},
                                           MatchCase{"above_the_window", atLevel(300), "Hero", 300, false},
                                           MatchCase{"level_one_above", same, "Hero", 276, false},
                                           MatchCase{"level_one_below", same, "Hero", 274, false},
                                           MatchCase{"no_level_read", same, "Hero", 0, false}),
                         [](const auto &info) { return std::string(info.param.label); });

// Names are compared after lower-casing and with canonically equivalent sequences treated as
// equal. Lower-casing keeps ß, so "straße" differs from "strasse", whereas case folding would make
// them one. Comparing raw code units would fail the composed against decomposed cases, and a
// simple one-to-one lower-casing would fail the U+0130 one.
INSTANTIATE_TEST_SUITE_P(
    Names, Matches,
    ::testing::Values(MatchCase{"other_case", same, "hERO", 275, true},
                      MatchCase{"all_capitals", same, "HERO", 275, true},
                      MatchCase{"other_name", same, "Heroes", 275, false},
                      MatchCase{"hangul_same_syllables", named("메이플영웅"), "메이플영웅", 275, true},
                      MatchCase{"hangul_other_syllables", named("메이플영웅"), "메이플용웅", 275, false},
                      // 한 precomposed (U+D55C) and as jamo (U+1112 U+1161 U+11AB) are one text.
                      MatchCase{"hangul_composed_against_decomposed", named(QString::fromUtf16(u"\uD55C\uAE00")),
                                QString::fromUtf16(u"\u1112\u1161\u11AB\uAE00"), 275, true},
                      MatchCase{"latin_composed_against_decomposed", named(QString::fromUtf16(u"\u00C9clair")),
                                QString::fromUtf16(u"e\u0301CLAIR"), 275, true},
                      // The full mapping lower-cases U+0130 to "i" with a combining dot above, the
                      // simple one to a plain "i".
                      MatchCase{"full_lower_case_mapping", named(QString::fromUtf16(u"\u0130k")),
                                QString::fromUtf16(u"i\u0307k"), 275, true},
                      MatchCase{"dotless_stays_distinct", named(QString::fromUtf16(u"\u0130k")), "ik", 275, false},
                      MatchCase{"lower_casing_is_not_case_folding", named(QString::fromUtf16(u"stra\u00DFe")),
                                "STRASSE", 275, false}),
    [](const auto &info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Figures, Matches,
    ::testing::Values(MatchCase{"empty_job", [](Reply &r) { r.job.clear(); }, "Hero", 275, false},
                      MatchCase{"job_of_spaces", [](Reply &r) { r.job = QStringLiteral("  "); }, "Hero", 275, true},
                      MatchCase{"minimum_zero", [](Reply &r) { r.minimum = 0; }, "Hero", 275, false},
                      MatchCase{"force_negative", [](Reply &r) { r.force = -1; }, "Hero", 275, false},
                      MatchCase{"power_negative", [](Reply &r) { r.power = -1; }, "Hero", 275, false},
                      MatchCase{"power_zero", [](Reply &r) { r.power = 0; }, "Hero", 275, true},
                      MatchCase{"force_equal_to_minimum_with_both_places",
                                [](Reply &r) {
                                    r.force = 1000;
                                    r.minimum = 1000;
                                    r.terrain->need = 1000;
                                    r.efficiency->need = 1000;
                                },
                                "Hero", 275, true},
                      MatchCase{"force_equal_to_minimum_without_terrain",
                                [](Reply &r) {
                                    r.force = 1000;
                                    r.minimum = 1000;
                                    r.terrain.reset();
                                    r.efficiency->need = 1000;
                                },
                                "Hero", 275, false},
                      MatchCase{"force_equal_to_minimum_without_places",
                                [](Reply &r) {
                                    r.force = 1000;
                                    r.minimum = 1000;
                                    r.terrain.reset();
                                    r.efficiency.reset();
                                },
                                "Hero", 275, false},
                      MatchCase{"lacking_force_without_places", lacking, "Hero", 275, true},
                      MatchCase{"lacking_force_with_terrain",
                                [](Reply &r) {
                                    lacking(r);
                                    r.terrain = ReplyGround{QStringLiteral("A"), QStringLiteral("B"), 900};
                                },
                                "Hero", 275, false},
                      MatchCase{"lacking_force_with_efficiency",
                                [](Reply &r) {
                                    lacking(r);
                                    r.efficiency = ReplyGround{QStringLiteral("A"), QStringLiteral("B"), 900};
                                },
                                "Hero", 275, false},
                      MatchCase{"lacking_force_at_the_wrong_level", lacking, "Hero", 276, false}),
    [](const auto &info) { return std::string(info.param.label); });

// Rules for a single place: its need must lie from 1 up to the reply's Force, and its region and
// map must not be empty. With a Force of 1320, a need of 1320 passes and 1321 fails. As with the
// job, a text of one space counts as present.
INSTANTIATE_TEST_SUITE_P(
    Places, Matches,
    ::testing::Values(
        MatchCase{"need_equal_to_force", [](Reply &r) { r.terrain->need = r.force; }, "Hero", 275, true},
        MatchCase{"need_zero", [](Reply &r) { r.terrain->need = 0; }, "Hero", 275, false},
        MatchCase{"need_negative", [](Reply &r) { r.efficiency->need = -3; }, "Hero", 275, false},
        MatchCase{"need_above_force", [](Reply &r) { r.efficiency->need = r.force + 1; }, "Hero", 275, false},
        MatchCase{"empty_map", [](Reply &r) { r.terrain->map.clear(); }, "Hero", 275, false},
        MatchCase{"empty_region", [](Reply &r) { r.efficiency->region.clear(); }, "Hero", 275, false},
        MatchCase{"region_of_spaces", [](Reply &r) { r.efficiency->region = QStringLiteral(" "); }, "Hero", 275, true},
        MatchCase{"efficiency_missing", [](Reply &r) { r.efficiency.reset(); }, "Hero", 275, false}),
    [](const auto &info) { return std::string(info.param.label); });

// From 260 an Arcane ground may be named beside the Authentic Force: the reply says which
// Force a ground asks for and gives both of the character's.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Matches,
    ::testing::Values(
        MatchCase{
            "arcane_ground_within_the_arcane_force",
            [](Reply &r) {
                r.arcane = 1320;
                r.terrain = ReplyGround{QStringLiteral("리멘"), QStringLiteral("세계"), 1000, rules::ForceKind::Arcane};
            },
            "Hero", 275, true},
        MatchCase{
            "arcane_ground_beyond_the_arcane_force",
            [](Reply &r) {
                r.arcane = 999;
                r.terrain = ReplyGround{QStringLiteral("리멘"), QStringLiteral("세계"), 1000, rules::ForceKind::Arcane};
            },
            "Hero", 275, false},
        MatchCase{
            "arcane_ground_without_the_arcane_force",
            [](Reply &r) {
                r.terrain = ReplyGround{QStringLiteral("리멘"), QStringLiteral("세계"), 1000, rules::ForceKind::Arcane};
            },
            "Hero", 275, false},
        MatchCase{"ground_that_asks_for_no_force",
                  [](Reply &r) {
                      r.terrain = ReplyGround{QStringLiteral("가"), QStringLiteral("나"), 0, rules::ForceKind::None};
                  },
                  "Hero", 275, true},
        MatchCase{"no_force_ground_with_a_need",
                  [](Reply &r) {
                      r.terrain = ReplyGround{QStringLiteral("가"), QStringLiteral("나"), 5, rules::ForceKind::None};
                  },
                  "Hero", 275, false},
        MatchCase{"shortfall_in_the_other_kind",
                  [](Reply &r) {
                      lacking(r);
                      r.force = 5000;
                      r.arcane = 100;
                      r.minimumKind = rules::ForceKind::Arcane;
                  },
                  "Hero", 275, true},
        MatchCase{"shortfall_in_a_kind_it_has_enough_of",
                  [](Reply &r) {
                      lacking(r);
                      r.arcane = 1000;
                      r.minimumKind = rules::ForceKind::Arcane;
                  },
                  "Hero", 275, false},
        MatchCase{"negative_arcane_force", [](Reply &r) { r.arcane = -1; }, "Hero", 275, false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ReplyAnswer, ChoosesTheGroundOfTheKindAsTheRulesReadIt)
{
    Reply reply = hero();
    reply.arcane = 1320;
    reply.terrain = ReplyGround{QStringLiteral("리멘"), QStringLiteral("세계"), 880, rules::ForceKind::Arcane};
    const rules::PersonalAnswer terrain = reply.answer(rules::Kind::Terrain);
    ASSERT_TRUE(terrain.ground);
    EXPECT_EQ(terrain.ground->name, "세계");
    EXPECT_EQ(terrain.ground->force, rules::ForceKind::Arcane);
    EXPECT_EQ(terrain.forces, (rules::Forces{1320, 1320}));
    // A ground without a kind asks for the level's own Force.
    const rules::PersonalAnswer efficiency = reply.answer(rules::Kind::Efficiency);
    ASSERT_TRUE(efficiency.ground);
    EXPECT_EQ(efficiency.ground->region, "도원경");
    EXPECT_EQ(efficiency.ground->force, rules::ForceKind::Authentic);
    EXPECT_EQ(efficiency.ground->need, 1320);
    // Short of every ground: the minimum, of the level's kind unless the reply names another.
    reply.terrain.reset();
    reply.efficiency.reset();
    reply.minimum = 510;
    const rules::PersonalAnswer lacking = reply.answer(rules::Kind::Efficiency);
    EXPECT_FALSE(lacking.ground);
    EXPECT_EQ(lacking.minimum, 510);
    EXPECT_EQ(lacking.shortKind, rules::ForceKind::Authentic);
    // A reply without the other Force gives the level's own only.
    reply.arcane.reset();
    EXPECT_EQ(reply.forces(), (rules::Forces{std::nullopt, 1320}));
    reply.level = 230;
    EXPECT_EQ(reply.forces(), (rules::Forces{1320, std::nullopt}));
}

} // namespace

// Characters are removed, not replaced by a space: "line", U+2028, "para" becomes "linepara". The
// table covers C0 and C1 controls, DEL, bidirectional marks, embeddings, overrides and isolates,
// and the line and paragraph separators. QStringLiteral takes its length from the literal, so the
// U+0000 in the middle does not cut the text short. A text made up only of such characters ends up
// empty.
TEST(WithoutControlCharacters, KeepsTextAndDropsWhatSteersRendering)
{
    struct Case {
        QString text;
        QString kept;
    };
    const Case cases[] = {
        {QStringLiteral("숲 3"), QStringLiteral("숲 3")},
        {QStringLiteral("a\tb\nc\rd\u0000e"), QStringLiteral("abcde")},
        {QStringLiteral("\u007F\u0080\u0085\u009Fx"), QStringLiteral("x")},
        {QStringLiteral("\u202Eevil\u202C"), QStringLiteral("evil")},
        {QStringLiteral("\u202A\u202B\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061Cok"), QStringLiteral("ok")},
        {QStringLiteral("line\u2028para\u2029"), QStringLiteral("linepara")},
        // Joiners, no-break space and characters outside the BMP stay.
        {QStringLiteral("\u200D\u200C\u00A0\u3000"), QStringLiteral("\u200D\u200C\u00A0\u3000")},
        {QString::fromUtf8("\xF0\x9F\x8D\x81 단풍"), QString::fromUtf8("\xF0\x9F\x8D\x81 단풍")},
        {QStringLiteral("\n\u202E"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withoutControlCharacters(c.text), c.kept) << c.text.toStdString();
}

TEST(WithoutControlCharacters, CleansEveryShownTextOfAReplyAndKeepsTheName)
{
    Reply reply;
    reply.name = QStringLiteral("Hero\u200F");
    reply.job = QStringLiteral("히어\u202E로");
    reply.terrain = ReplyGround{QStringLiteral("오디\n움"), QStringLiteral("성문\u0007 1"), 1200};
    reply.efficiency = ReplyGround{QStringLiteral("\u2066도원경"), QStringLiteral("숲 3\u0085"), 1320};
    const Reply cleaned = withoutControlCharacters(reply);
    EXPECT_EQ(cleaned.name, reply.name);
    EXPECT_EQ(cleaned.job, QStringLiteral("히어로"));
    EXPECT_EQ(cleaned.terrain->region, QStringLiteral("오디움"));
    EXPECT_EQ(cleaned.terrain->map, QStringLiteral("성문 1"));
    EXPECT_EQ(cleaned.efficiency->region, QStringLiteral("도원경"));
    EXPECT_EQ(cleaned.efficiency->map, QStringLiteral("숲 3"));
    EXPECT_EQ(cleaned.efficiency->need, 1320);
}
