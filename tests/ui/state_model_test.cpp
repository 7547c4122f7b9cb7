#include "model_names.h"
#include "ui/state_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

GroundTable completeTable()
{
    QStringList lines;
    for (qint64 level = 10; level <= 289; ++level)
        for (int kind = 0; kind <= 1; ++kind)
            lines << QStringLiteral("%1\t%2\t지역\t맵 %1-%2\t메모\t%3").arg(level).arg(kind).arg(level);
    return *GroundTable::parse(lines.join(u'\n').toUtf8());
}

Reply personalReply()
{
    Reply reply;
    reply.name = QStringLiteral("Hero");
    reply.job = QStringLiteral("히어로");
    reply.level = 275;
    reply.force = 300;
    reply.power = 1234567;
    reply.minimum = 100;
    reply.terrain = ReplyGround{QStringLiteral("도원경"), QStringLiteral("지형 맵"), 200};
    reply.efficiency = ReplyGround{QStringLiteral("오디움"), QStringLiteral("효율 맵"), 250};
    return reply;
}

class StateModelTest : public ::testing::Test { };

} // namespace

TEST_F(StateModelTest, InitialValues)
{
    StateModel model(completeTable());
    EXPECT_EQ(model.level(), 0);
    EXPECT_EQ(model.reason(), ScanReason::None);
    EXPECT_EQ(model.kind(), rules::Kind::Efficiency);
    EXPECT_FALSE(model.folded());
    EXPECT_FALSE(model.captureUnavailable());
    EXPECT_FALSE(model.hovering());
    EXPECT_FALSE(model.personal());
    EXPECT_TRUE(model.note().empty());
}

// The model holds the reading's reason itself; whether the game window can be read at
// all follows from it, with no flag of its own to fall out of step.
TEST_F(StateModelTest, CaptureIsUnavailableExactlyWhileTheReadingSaysSo)
{
    StateModel model(completeTable());
    for (const ScanReason reason :
         {ScanReason::None, ScanReason::CaptureUnavailable, ScanReason::CheckWindow, ScanReason::SeveralWindows,
          ScanReason::Hidden, ScanReason::Minimised, ScanReason::WaitingForWindow, ScanReason::ReadingLevel}) {
        model.setReason(reason);
        EXPECT_EQ(model.captureUnavailable(), reason == ScanReason::CaptureUnavailable) << int(reason);
    }
}

// Each setter, applied with the value the field already holds (nothing announced), then
// with another (announced once), then with that one again (nothing).
TEST_F(StateModelTest, AnAssignmentNotifiesOnceWhenItChangesTheValueAndNeverOtherwise)
{
    StateModel model(completeTable());
    const Reply reply = personalReply();
    // The same reply but for one place's map: a change the card shows.
    Reply otherPlace = reply;
    otherPlace.efficiency->map = QStringLiteral("다른 맵");
    const std::pair<const char *, std::function<void(int)>> assignments[] = {
        {"level", [&](int v) { model.setLevel(v == 0 ? model.level() : 100 + v); }},
        {"reason", [&](int v) { model.setReason(v == 0 ? model.reason() : ScanReason::CaptureUnavailable); }},
        {"stale", [&](int v) { model.setStale(v == 0 ? model.stale() : ScanReason::CheckWindow); }},
        {"kind", [&](int v) { model.setKind(v == 0 ? model.kind() : rules::Kind::Terrain); }},
        {"folded", [&](int v) { model.setFolded(v == 0 ? model.folded() : true); }},
        {"hovering", [&](int v) { model.setHovering(v == 0 ? model.hovering() : true); }},
        {"personal", [&](int v) { model.setPersonal(v == 0 ? model.personal() : std::optional(reply)); }},
        {"personal's place", [&](int v) { model.setPersonal(v == 0 ? model.personal() : std::optional(otherPlace)); }},
        {"note",
         [&](int v) {
             model.setNote(v == 0 ? model.note() : FetchNote{FetchNote::Kind::Fetching, v});
         }},
        {"note's seconds",
         [&](int v) {
             model.setNote(v == 0 ? model.note() : FetchNote{FetchNote::Kind::Fetching, 1 + v});
         }},
        {"hotkey", [&](int v) { model.setHotkey(v == 0 ? model.hotkey() : QString::number(v)); }},
    };
    for (const auto &[field, assign] : assignments) {
        QSignalSpy spy(&model, &StateModel::changed);
        assign(0);
        EXPECT_EQ(spy.count(), 0) << field << ": the value it holds";
        assign(1);
        EXPECT_EQ(spy.count(), 1) << field << ": another value";
        assign(1);
        EXPECT_EQ(spy.count(), 1) << field << ": that value again";
    }
}

TEST_F(StateModelTest, ObserverSeesTheNewValueInsideTheNotification)
{
    StateModel model(completeTable());
    std::vector<qint64> seenLevels;
    std::vector<std::optional<QString>> seenSpots;
    QObject::connect(&model, &StateModel::changed, [&] {
        seenLevels.push_back(model.level());
        const std::optional<rules::Advice> &advice = model.advice();
        seenSpots.push_back(advice ? std::optional(groundName(model)) : std::nullopt);
    });
    model.setLevel(150);
    model.setKind(rules::Kind::Terrain);
    model.setLevel(0);
    EXPECT_EQ(seenLevels, (std::vector<qint64>{150, 150, 0}));
    EXPECT_EQ(seenSpots, (std::vector<std::optional<QString>>{u"맵 150-0"_qs, u"맵 150-1"_qs, std::nullopt}));
}

TEST_F(StateModelTest, WithoutAForceTheAdviceIsTheTablesRowWithinItsLevels)
{
    StateModel model(completeTable());
    for (qint64 level : {qint64(0), qint64(9), qint64(290), qint64(-3)}) {
        model.setLevel(level);
        EXPECT_FALSE(model.advice()) << level;
    }
    for (qint64 level : {qint64(10), qint64(200), qint64(289)}) {
        model.setLevel(level);
        ASSERT_TRUE(model.advice()) << level;
        EXPECT_EQ(model.advice()->source, rules::Source::Table);
        EXPECT_EQ(groundName(model), QStringLiteral("맵 %1-0").arg(level));
    }
}

TEST_F(StateModelTest, PersonalRecommendationReplacesTheTableWhileHeld)
{
    StateModel model(completeTable());
    model.setLevel(275);
    model.setPersonal(personalReply());
    EXPECT_EQ(groundName(model), QStringLiteral("효율 맵"));
    model.setLevel(0); // the level no longer decides while a reply is held
    EXPECT_EQ(groundName(model), QStringLiteral("효율 맵"));
    model.setKind(rules::Kind::Terrain);
    EXPECT_EQ(groundName(model), QStringLiteral("지형 맵"));
    EXPECT_EQ(model.advice()->ground.need, 200);
    EXPECT_EQ(model.advice()->source, rules::Source::Personal);
    model.setLevel(275);
    model.setPersonal(std::nullopt);
    EXPECT_EQ(groundName(model), QStringLiteral("맵 275-1"));
}

TEST_F(StateModelTest, APersonalReplyShortOfTheKindsGroundsShowsTheShortfall)
{
    StateModel model(completeTable());
    model.setLevel(275);
    Reply reply = personalReply();
    reply.force = 90;
    reply.minimum = 510;
    reply.terrain.reset();
    reply.efficiency.reset();
    model.setPersonal(reply);
    for (const rules::Kind kind : {rules::Kind::Efficiency, rules::Kind::Terrain}) {
        model.setKind(kind);
        ASSERT_TRUE(model.advice());
        EXPECT_TRUE(model.advice()->shortOfForce) << "the table's row for the level does not come back";
        EXPECT_EQ(model.advice()->source, rules::Source::Personal);
        EXPECT_EQ(model.advice()->ground.force, rules::ForceKind::Authentic);
        EXPECT_EQ(model.advice()->ground.need, 510);
        EXPECT_EQ(model.advice()->have, 90);
    }
}
