// The card with the player's own Force: typed in or read from the NEXON Open API, it
// picks the ground the player meets from the grounds file; below every ground it says
// so; with no Force it is the table's row as before.

#include "card_support.h"
#include "ui/card.h"
#include "ui/force_dialog.h"
#include "ui/palette.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

using namespace cardtest;

namespace {

QString shown(const Drawing &items, const QString &role)
{
    const Drawn *found = findRole(items, role);
    return found ? found->shown : QStringLiteral("<none>");
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

constexpr rules::Kind kinds[] = {rules::Kind::Efficiency, rules::Kind::Terrain};

class ForceCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerFaces(); }

    void show(qint64 level, rules::Kind kind, TypedForce typed)
    {
        model.setLevel(level);
        model.setKind(kind);
        model.setTypedForce(typed);
    }

    StateModel model{shippedTable(), shippedRules()};
};

// A Force one short of the table's row, and more than any ground of the level asks: the
// ground changes, its need never exceeds the Force, and the card names it with the Force
// compared in the ground's own kind.
TEST_F(ForceCard, TypedForceChangesTheGroundAt230And255And280InBothKinds)
{
    ASSERT_TRUE(model.rules());
    for (const qint64 level : {230, 255, 280}) {
        for (const rules::Kind kind : kinds) {
            SCOPED_TRACE(testing::Message() << level << " kind " << int(kind));
            std::set<std::string> names;
            const qint64 shortOfTheRow = model.table().row(level, kind)->need - 1;
            for (const qint64 force : {shortOfTheRow, qint64(1320)}) {
                const TypedForce typed
                    = level < rules::authenticLevel ? TypedForce{force, std::nullopt} : TypedForce{0, force};
                show(level, kind, typed);
                const std::optional<rules::Advice> &advice = model.advice();
                ASSERT_TRUE(advice);
                EXPECT_EQ(advice->source, rules::Source::Typed);
                EXPECT_FALSE(advice->shortOfForce);
                ASSERT_TRUE(advice->have);
                EXPECT_LE(advice->ground.need, *advice->have);
                names.insert(advice->ground.name);
                const Drawing items = Card(model).body();
                EXPECT_EQ(shown(items, QStringLiteral("name")), text(advice->ground.name));
                // A typed Force is marked as typed.
                EXPECT_EQ(shown(items, QStringLiteral("forceLabel")),
                          Texts::typedForceName(advice->ground.force == rules::ForceKind::Arcane));
                EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 %1").arg(*advice->have));
                EXPECT_EQ(shown(items, QStringLiteral("forceNeed")),
                          QStringLiteral("· 사냥터 %1").arg(advice->ground.need));
            }
            EXPECT_EQ(names.size(), 2u) << "the Force did not change the ground";
        }
    }
}

TEST_F(ForceCard, ForceBelowEveryGroundSaysSoAndNamesTheGroundNearestToReach)
{
    for (const qint64 level : {230, 280}) {
        for (const rules::Kind kind : kinds) {
            SCOPED_TRACE(testing::Message() << level << " kind " << int(kind));
            show(level, kind, TypedForce{0, 0});
            const std::optional<rules::Advice> &advice = model.advice();
            ASSERT_TRUE(advice);
            EXPECT_TRUE(advice->shortOfForce);
            const bool arcane = advice->ground.force == rules::ForceKind::Arcane;
            const Drawing items = Card(model).body();
            EXPECT_EQ(shown(items, QStringLiteral("name")), Texts::forceShortfall(arcane));
            EXPECT_EQ(shown(items, QStringLiteral("regionTitle")),
                      Texts::nearestGroundTitle() + QStringLiteral(" · ") + text(advice->ground.region));
            EXPECT_EQ(shown(items, QStringLiteral("regionValue")), text(advice->ground.name));
            EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 0"));
            EXPECT_EQ(shown(items, QStringLiteral("forceNeed")),
                      QStringLiteral("· 사냥터 %1").arg(advice->ground.need));
            EXPECT_EQ(findRole(items, QStringLiteral("forceValue"))->colour, Palette::warningRed());
            // The nearest: no candidate of the level asks for less.
            for (const rules::Ground &g : model.rules()->grounds().all()) {
                if (model.rules()->picker().scoring().candidate(g, level) && g.force != rules::ForceKind::None) {
                    EXPECT_GE(g.need, advice->ground.need) << g.name;
                }
            }
        }
    }
}

TEST_F(ForceCard, WithoutAForceOfUseTheCardIsTheTablesRowAsBefore)
{
    const GroundTable table = shippedTable();
    StateModel plain{shippedTable(), shippedRules()};
    for (const qint64 level : {150, 200, 233, 259}) {
        for (const rules::Kind kind : kinds) {
            SCOPED_TRACE(testing::Message() << level << " kind " << int(kind));
            // Below 260 only the Arcane Force picks: a typed Authentic one does not count.
            show(level, kind, TypedForce{std::nullopt, 700});
            plain.setLevel(level);
            plain.setKind(kind);
            ASSERT_TRUE(model.advice());
            EXPECT_EQ(model.advice()->source, rules::Source::Table);
            EXPECT_EQ(model.advice()->ground.name, table.row(level, kind)->name);
            const Drawing typed = Card(model).body();
            const Drawing untyped = Card(plain).body();
            ASSERT_EQ(typed.size(), untyped.size());
            for (std::size_t i = 0; i < untyped.size(); ++i) {
                EXPECT_EQ(typed[i].role, untyped[i].role);
                EXPECT_EQ(typed[i].shown, untyped[i].shown);
                EXPECT_EQ(typed[i].rect, untyped[i].rect);
            }
        }
    }
    // Below 200 a typed Force changes nothing either; from 260 a typed Arcane Force counts.
    show(150, rules::Kind::Efficiency, TypedForce{1320, 1320});
    EXPECT_EQ(model.advice()->source, rules::Source::Table);
    show(264, rules::Kind::Efficiency, TypedForce{1320, std::nullopt});
    EXPECT_EQ(model.advice()->source, rules::Source::Typed);
}

TEST_F(ForceCard, TheApisProfileGivesClassPowerAndForceEvenWhenItsLevelTrails)
{
    CharacterProfile profile;
    profile.name = QStringLiteral("단풍사냥꾼");
    profile.job = QStringLiteral("비숍");
    profile.level = 258; // the game is already at 264
    profile.power = 123456789;
    profile.arcane = 1320;
    profile.authentic = 10;
    model.setProfile(profile);
    show(264, rules::Kind::Efficiency, TypedForce{1, 1}); // the API's Force comes before a typed one
    const std::optional<rules::Advice> &advice = model.advice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->source, rules::Source::Api);
    // A new 260 with little Authentic Force hunts on an Arcane ground with its Arcane Force.
    EXPECT_EQ(advice->ground.force, rules::ForceKind::Arcane);
    EXPECT_EQ(advice->have, 1320);
    const Drawing items = Card(model).body();
    EXPECT_EQ(shown(items, QStringLiteral("header")), QStringLiteral("Lv.264  비숍"));
    // The better ground once the Authentic Force grows takes the header's right side.
    ASSERT_TRUE(advice->next);
    EXPECT_EQ(advice->next->ground.force, rules::ForceKind::Authentic);
    EXPECT_EQ(shown(items, QStringLiteral("headerRight")),
              QStringLiteral("다음: %1 %2 · 어센틱포스 +%3")
                  .arg(text(advice->next->ground.region), text(advice->next->ground.name))
                  .arg(advice->next->moreForce));
    EXPECT_TRUE(Card(model).tooltip().contains(QStringLiteral("1억 2345만 6789")));
    EXPECT_EQ(shown(items, QStringLiteral("credit")), Texts::apiCredit());
    EXPECT_EQ(shown(items, QStringLiteral("forceLabel")), Texts::forceName(true));
    EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 1320"));
}

TEST(ForceEntry, TheDialogRefusesAnythingButAWholeNumberAndSaysWhy)
{
    struct {
        const char *text;
        bool accepted;
        std::optional<qint64> value;
    } const cases[] = {
        {"", true, std::nullopt},
        {"  ", true, std::nullopt},
        {"1320", true, 1320},
        {" 880 ", true, 880},
        {"0", true, 0},
        {"-5", false, std::nullopt},
        {"12.5", false, std::nullopt},
        {"1,320", false, std::nullopt},
        {"abc", false, std::nullopt},
        {"１３２０", false, std::nullopt},
        {"100000", false, std::nullopt},
        {"1e3", false, std::nullopt},
        // Leading zeros are fine; the value counts, at most 99,999.
        {"000300", true, 300},
        {"0000099999", true, 99999},
        {"000100000", false, std::nullopt},
        {"123456789012345678", false, std::nullopt},
        {"99999999999999999999999", false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Texts::forceEntryProblem(text).isEmpty(), c.accepted);
        EXPECT_EQ(forceEntry(text), c.value);

        ForceDialog dialog(TypedForce{});
        dialog.arcaneField()->setText(text);
        EXPECT_EQ(dialog.saveButton()->isEnabled(), c.accepted);
        EXPECT_EQ(dialog.problem()->text().isEmpty(), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(dialog.problem()->text().startsWith(QStringLiteral("아케인포스: ")));
        }
        const std::optional<TypedForce> entered = dialog.entered();
        EXPECT_EQ(entered.has_value(), c.accepted);
        if (entered) {
            EXPECT_EQ(entered->arcane, c.value);
        }
    }
}

} // namespace
