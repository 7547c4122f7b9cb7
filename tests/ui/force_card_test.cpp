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

Routes shippedTable()
{
    const std::optional<Routes> routes = Routes::load(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv"));
    EXPECT_TRUE(routes);
    return routes.value_or(Routes());
}

std::optional<rules::Grounds> shippedGrounds()
{
    std::string error;
    std::optional<rules::Grounds> loaded = rules::Grounds::load(MAPLE_HUNT_SOURCE_DIR "/resources/Grounds.tsv", &error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

QString shown(const Drawing &items, const QString &role)
{
    const Drawn *found = findRole(items, role);
    return found ? found->shown : QStringLiteral("<none>");
}

class ForceCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerFaces(); }

    void show(qint64 level, bool easy, TypedForce typed)
    {
        model.setLevel(level);
        model.setEasy(easy);
        model.setTypedForce(typed);
    }

    std::optional<rules::Grounds> grounds = shippedGrounds();
    StateModel model{shippedTable(), shippedGrounds()};
};

// For each level and kind, a Force just enough for the level's lowest ground and one
// that meets every ground: the ground changes, its need never exceeds the Force, and
// for efficiency it is the hardest ground the Force meets.
TEST_F(ForceCard, TypedForceChangesTheGroundAt230And255And280InBothKinds)
{
    ASSERT_TRUE(grounds);
    for (const qint64 level : {230, 255, 280}) {
        const bool arcane = level < 260;
        const std::vector<rules::Ground> open = grounds->openAt(level);
        ASSERT_GE(open.size(), 2u) << level;
        const qint64 low = open.front().force;
        const qint64 high = open.back().force;
        for (const bool easy : {false, true}) {
            SCOPED_TRACE(testing::Message() << level << (easy ? " terrain" : " efficiency"));
            std::set<QString> names;
            for (const qint64 force : {low, high}) {
                const TypedForce typed = arcane ? TypedForce{force, std::nullopt} : TypedForce{std::nullopt, force};
                show(level, easy, typed);
                const std::optional<Entry> spot = model.spot();
                ASSERT_TRUE(spot);
                EXPECT_LE(spot->force, force);
                EXPECT_GT(spot->force, 0);
                if (!easy) {
                    qint64 hardest = 0;
                    for (const rules::Ground &ground : open)
                        if (ground.force <= force)
                            hardest = std::max<qint64>(hardest, ground.force);
                    EXPECT_EQ(spot->force, hardest);
                }
                names.insert(spot->name);
                const Drawing items = Card(model).body();
                EXPECT_EQ(shown(items, QStringLiteral("name")), spot->name);
                EXPECT_EQ(shown(items, QStringLiteral("forceLabel")), Texts::forceName(arcane));
                EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 %1").arg(force));
                EXPECT_EQ(shown(items, QStringLiteral("forceNeed")), QStringLiteral("· 사냥터 %1").arg(spot->force));
                // The Force of the other kind is not the level's: it changes nothing.
                const TypedForce other = arcane ? TypedForce{force, 5} : TypedForce{5, force};
                model.setTypedForce(other);
                EXPECT_EQ(model.spot(), spot);
            }
            EXPECT_EQ(names.size(), 2u) << "the Force did not change the ground";
        }
    }
}

TEST_F(ForceCard, ForceBelowEveryGroundSaysSoAndNamesTheLowestGroundWithItsNeed)
{
    ASSERT_TRUE(grounds);
    for (const qint64 level : {230, 280}) {
        const bool arcane = level < 260;
        const rules::Ground lowest = grounds->openAt(level).front();
        for (const bool easy : {false, true}) {
            SCOPED_TRACE(testing::Message() << level << easy);
            show(level, easy, arcane ? TypedForce{lowest.force - 1, std::nullopt} : TypedForce{9999, lowest.force - 1});
            const std::optional<ForceAdvice> advice = model.advice();
            ASSERT_TRUE(advice);
            EXPECT_TRUE(advice->shortOfForce);
            const Drawing items = Card(model).body();
            EXPECT_EQ(shown(items, QStringLiteral("name")), Texts::forceShortfall(arcane));
            EXPECT_EQ(shown(items, QStringLiteral("regionTitle")),
                      QStringLiteral("가장 낮은 사냥터 · ") + QString::fromStdString(lowest.region));
            EXPECT_EQ(shown(items, QStringLiteral("regionValue")), QString::fromStdString(lowest.map));
            EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 %1").arg(lowest.force - 1));
            EXPECT_EQ(shown(items, QStringLiteral("forceNeed")), QStringLiteral("· 사냥터 %1").arg(lowest.force));
            EXPECT_EQ(findRole(items, QStringLiteral("forceValue"))->colour, Palette::warningRed());
        }
    }
}

TEST_F(ForceCard, WithoutAForceTheCardIsTheTablesRowAsBefore)
{
    const Routes table = shippedTable();
    StateModel plain{shippedTable()};
    for (const qint64 level : {150, 200, 233, 259, 260, 289}) {
        for (const bool easy : {false, true}) {
            SCOPED_TRACE(testing::Message() << level << easy);
            // No Force of the level's kind: the other kind's does not count.
            show(level, easy, level < 260 ? TypedForce{std::nullopt, 700} : TypedForce{1320, std::nullopt});
            plain.setLevel(level);
            plain.setEasy(easy);
            EXPECT_FALSE(model.advice());
            EXPECT_EQ(model.spot(), table.get(level, easy));
            const Drawing withGrounds = Card(model).body();
            const Drawing without = Card(plain).body();
            ASSERT_EQ(withGrounds.size(), without.size());
            for (std::size_t i = 0; i < without.size(); ++i) {
                EXPECT_EQ(withGrounds[i].role, without[i].role);
                EXPECT_EQ(withGrounds[i].shown, without[i].shown);
                EXPECT_EQ(withGrounds[i].rect, without[i].rect);
            }
        }
    }
    // Below 200 a typed Force changes nothing either.
    show(150, false, TypedForce{1320, 1320});
    EXPECT_EQ(model.spot(), table.get(150, false));
}

TEST_F(ForceCard, TheApisProfileGivesClassPowerAndForceEvenWhenItsLevelTrails)
{
    CharacterProfile profile;
    profile.name = QStringLiteral("단풍사냥꾼");
    profile.job = QStringLiteral("비숍");
    profile.level = 258; // the game is already at 260
    profile.power = 123456789;
    profile.arcane = 1320;
    profile.authentic = 90;
    model.setProfile(profile);
    show(260, false, TypedForce{1, 1}); // the API's Force comes before a typed one
    const std::optional<ForceAdvice> advice = model.advice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->have, 90);
    EXPECT_EQ(advice->type, rules::ForceType::Authentic);
    const Drawing items = Card(model).body();
    EXPECT_EQ(shown(items, QStringLiteral("header")), QStringLiteral("Lv.260  비숍"));
    EXPECT_EQ(shown(items, QStringLiteral("headerRight")), QStringLiteral("단풍사냥꾼"));
    EXPECT_EQ(shown(items, QStringLiteral("powerValue")), QStringLiteral("1억 2345만 6789"));
    EXPECT_EQ(shown(items, QStringLiteral("forceValue")), QStringLiteral("내 90"));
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
