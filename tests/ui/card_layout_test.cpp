/*
 * Checks the list of items a card lays out, without painting it. Apart from the last test, which
 * asks Card directly whether a name fits, the tests set up a StateModel, take a Card's body() and
 * look items up by role to compare text, colour, font and rectangle. The numbers are in points on
 * a 360 by 120 card whose content runs from x = 15 to x = 345. A drawing is a snapshot, so the
 * setters have to run before body() is called. The faces must be registered first, because
 * shrinking, cutting and right alignment all follow from measured text widths.
 */
#include "card_support.h"
#include "data/route_notes.h"
#include "ui/card.h"
#include "ui/palette.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace cardtest;

namespace {

// Google Test makes a new fixture object for each test, so changes to `model` never reach another
// test; only the registered faces are shared.
class CardLayout : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite; fonts added to Qt stay available to the whole
    // process.
    static void SetUpTestSuite() { registerFaces(); }

    // Builds a new Card from the model as it is now. A Drawing taken earlier is not updated, which
    // lets tests compare before and after.
    Drawing body() const { return Card(model).body(); }

    // Fields are separated by tabs: level, kind (0 efficiency, 1 terrain), region, name, note,
    // needed Force. Levels without a row here get a filler ground from the helper, which tests
    // recognise by its name: level 200 shows 맵 200-0.
    StateModel model{
        table({QStringLiteral("150\t0\t아르카나\t동굴 아랫길\t메모\t0"),
               QStringLiteral("151\t0\t아르카나\t동굴 윗길\t%1 소멸의 여로\t0").arg(RouteNotes::guidePrefix),
               QStringLiteral("259\t0\t세르니움\t왕립 도서관\t메모\t880"),
               QStringLiteral("260\t0\t세르니움\t불타는 왕립 도서관\t메모\t200")})};

    // The rows above are all of kind 0, so the kind is set explicitly and the tests do not hang on
    // the model's default.
    void SetUp() override { model.setKind(rules::Kind::Efficiency); }
};

// For edges that depend on measured text widths, where sums of fractions need not come out exact.
// The limit is inclusive: 344.995 passes for 345, 344.98 does not.
bool near(qreal a, qreal b, qreal tolerance = 0.01)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

TEST_F(CardLayout, FrameIsTheRoundedDarkTileWithAnInsideBorder)
{
    const Drawing items = body();
    ASSERT_FALSE(items.empty());
    // The background has to be the first item and the border the last: painted in list order,
    // anything else would cover the content or be covered by it.
    const Drawn &background = items.front();
    EXPECT_EQ(background.role, QStringLiteral("background"));
    EXPECT_EQ(background.kind, Drawn::Kind::Fill);
    EXPECT_EQ(background.rect, QRectF(0, 0, 360, 120));
    EXPECT_EQ(background.radius, 14);
    EXPECT_EQ(background.colour, QColor::fromRgbF(0.055f, 0.067f, 0.087f, 0.98f));

    const Drawn &border = items.back();
    EXPECT_EQ(border.role, QStringLiteral("border"));
    EXPECT_EQ(border.kind, Drawn::Kind::Stroke);
    EXPECT_EQ(border.lineWidth, 1);
    // Centre line half a point in: the 1-point line covers 0..1 from every edge.
    EXPECT_EQ(border.rect, QRectF(0.5, 0.5, 359, 119));
    EXPECT_EQ(border.colour, QColor::fromRgbF(0.31f, 0.31f, 0.31f));

    // Applies to empty texts and the border as well; the border's rectangle ends at 0.5 + 359 =
    // 359.5, inside the limit.
    for (const Drawn &drawn : items) {
        SCOPED_TRACE(drawn.role.toStdString());
        EXPECT_GE(drawn.rect.left(), 0);
        EXPECT_GE(drawn.rect.top(), 0);
        EXPECT_LE(drawn.rect.right(), 360);
        EXPECT_LE(drawn.rect.bottom(), 120);
    }
}

TEST_F(CardLayout, TextsUseTheRegisteredPretendardFaces)
{
    model.setLevel(100);
    const Drawing items = body();
    const Drawn name = item(items, QStringLiteral("name"));
    const Drawn title = item(items, QStringLiteral("regionTitle"));
    EXPECT_EQ(name.family, QStringLiteral("Pretendard"));
    EXPECT_EQ(name.weight, QFont::DemiBold);
    EXPECT_EQ(name.pixelSize, 17);
    EXPECT_EQ(title.weight, QFont::Normal);
    EXPECT_EQ(title.pixelSize, 12);
    // The weights really select the two registered faces.
    EXPECT_EQ(QFontInfo(Faces::font(Faces::Face::SemiBold, 17)).styleName(), QStringLiteral("SemiBold"));
    // QFontInfo tells which font Qt really resolved, while QFont only repeats the request, so a
    // substituted face would show up here.
    EXPECT_EQ(QFontInfo(Faces::font(Faces::Face::Regular, 12)).styleName(), QStringLiteral("Regular"));
    // Sizes are logical pixels on any device.
    EXPECT_NEAR(QFontInfo(Faces::font(Faces::Face::SemiBold, 17)).pixelSize(), 17, 0.5);
}

// One header state with the texts expected on its left and right. The texts are UTF-8 and are
// converted before comparing; an empty `right` means nothing is shown there.
struct HeaderCase {
    const char *what;
    qint64 level;
    bool personal;
    bool fetching; // the note says a fetch runs
    const char *text;
    const char *right;
};

TEST_F(CardLayout, HeaderTextsFollowLevelAndPersonalRecommendation)
{
    const HeaderCase cases[] = {
        {"no level", 0, false, false, "사냥터", ""},
        {"no level beside a personal one", 0, true, false, "사냥터", "메이플용사"},
        {"below 260", 259, false, true, "Lv.259", "조회 중"},
        {"from 260: the level alone, the next ground when there is no note", 260, false, false, "Lv.260",
         "다음: Lv.261 맵 261-0"},
        {"personal", 275, true, false, "Lv.275  아크메이지(썬,콜)", "메이플용사"},
        // A fetch's note comes before the character: it is what changes.
        {"personal while fetching", 275, true, true, "Lv.275  아크메이지(썬,콜)", "조회 중"},
        {"level never grouped", 1234567, true, false, "Lv.1234567  아크메이지(썬,콜)", "메이플용사"},
    };
    // The fixture's model is shared by the cases, so each sets level, note and personal reply
    // anew, with an empty value where the case has none. That keeps the cases independent of their
    // order.
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        model.setLevel(c.level);
        model.setNote(c.fetching ? FetchNote{FetchNote::Kind::Fetching} : FetchNote{});
        model.setPersonal(c.personal ? std::optional<Reply>(reply(300, 250)) : std::nullopt);
        const Drawing items = body();
        const Drawn header = item(items, QStringLiteral("header"));
        const Drawn right = item(items, QStringLiteral("headerRight"));
        // The job joins the left text only when there is a level: at level 0 the reply still puts
        // the character's name on the right, but the left stays 사냥터.
        EXPECT_EQ(header.shown, QString::fromUtf8(c.text));
        EXPECT_EQ(right.shown, QString::fromUtf8(c.right));
        EXPECT_EQ(header.colour, QColor::fromRgbF(0.74f, 0.74f, 0.74f));
        EXPECT_EQ(right.colour, Palette::muted());
        EXPECT_EQ(header.weight, QFont::DemiBold);
        EXPECT_EQ(header.pixelSize, 14);
        EXPECT_EQ(right.pixelSize, 14);
        // Left text at the content's left edge, right text ending at its right edge.
        EXPECT_EQ(header.rect.left(), 15);
        // An empty text has no right edge worth checking, so alignment is tested only where
        // something is shown.
        if (!right.shown.isEmpty()) {
            EXPECT_TRUE(near(right.rect.right(), 345)) << right.rect.right();
        }
    }
}

TEST_F(CardLayout, EmptyNoteLeavesTheHeaderRightSideEmpty)
{
    // The table's last level: no ground comes next either.
    model.setLevel(289);
    // The right side can be filled by a note or by the next ground, so both have to be missing for
    // it to be empty.
    model.setNote(FetchNote{});
    const Drawing items = body();
    // The item is still in the drawing, with an empty text; the header's right side is not left
    // out as the status line is.
    EXPECT_TRUE(item(items, QStringLiteral("headerRight")).shown.isEmpty());
}

// A level kept through failed readings stays with its ground; the header says, in gold
// and in place of the job or the note, that it is not being read now and why.
TEST_F(CardLayout, AStaleLevelKeepsItsGroundAndSaysWhyItIsNotRead)
{
    model.setLevel(275);
    // A failed look-up's note already fills the right side, so the cues below must displace
    // something, and the note must return once the level is current again.
    model.setNote(FetchNote{FetchNote::Kind::Failed});
    // Taken before the level goes stale, as the reference for the ground name in the loop.
    const Drawing current = body();
    const struct {
        ScanReason reason;
        const char *cue;
    } cases[] = {
        {ScanReason::WaitingForWindow, "게임 창 없음 · 레벨 미확인"},
        {ScanReason::Hidden, "게임 창 가려짐 · 레벨 미확인"},
        {ScanReason::Minimised, "게임 창 최소화 · 레벨 미확인"},
        {ScanReason::SeveralWindows, "게임 창 여러 개 · 레벨 미확인"},
        {ScanReason::ReadingLevel, "Lv. 표시 없음 · 레벨 미확인"},
        {ScanReason::CheckWindow, "게임 창 확인 · 레벨 미확인"},
        {ScanReason::CaptureUnavailable, "X11 화면 필요"},
    };
    for (const auto &c : cases) {
        // Each reason replaces the one before, with no reset between, so the cue has to follow the
        // latest reason alone.
        model.setStale(c.reason);
        const Drawing items = body();
        EXPECT_EQ(item(items, QStringLiteral("header")).shown, QStringLiteral("Lv.275")) << c.cue;
        const Drawn right = item(items, QStringLiteral("headerRight"));
        EXPECT_EQ(right.shown, QString::fromUtf8(c.cue)) << "whole, not cut off";
        EXPECT_EQ(right.colour, Palette::gold()) << c.cue;
        EXPECT_EQ(item(items, QStringLiteral("name")).shown, item(current, QStringLiteral("name")).shown) << c.cue;
    }
    // Clearing the stale reason is enough to bring back the failed note; level and note were never
    // touched.
    model.setStale(ScanReason::None);
    EXPECT_EQ(item(body(), QStringLiteral("headerRight")).shown, QStringLiteral("조회 확인 필요"));
    EXPECT_EQ(item(body(), QStringLiteral("header")).shown, QStringLiteral("Lv.275"));

    // Nothing read yet: no level to mark; the status line says why.
    model.setLevel(0);
    // At level 0 the stale reason has nothing to mark, so the look-up's note keeps its place
    // instead of the window cue.
    model.setStale(ScanReason::Hidden);
    EXPECT_EQ(item(body(), QStringLiteral("headerRight")).shown, QStringLiteral("조회 확인 필요"));
}

// One status line state. `gold` is set for the message that the game window cannot be read; the
// other messages are pale.
struct StatusCase {
    const char *what;
    qint64 level;
    ScanReason reason;
    const char *text;
    bool gold;
};

TEST_F(CardLayout, StatusLineWhenThereIsNoGround)
{
    // No table entries at all: no ground for any level.
    StateModel bare{GroundTable()};
    const StatusCase cases[] = {
        {"nothing read yet", 0, ScanReason::WaitingForWindow, "메이플스토리 창을 찾는 중", false},
        {"the game window cannot be read", 0, ScanReason::CaptureUnavailable,
         "게임 창을 읽을 수 없음 · X11 화면 필요  ›", true},
        {"a level without a table", 289, ScanReason::ReadingLevel, "레벨 확인 중", false},
        {"above it, still without a table", 290, ScanReason::None, "레벨 확인 중", false},
        {"the request wins at the highest level", 300, ScanReason::CaptureUnavailable,
         "게임 창을 읽을 수 없음 · X11 화면 필요  ›", true},
    };
    // Level and reason are both set for each case, since either can decide the sentence. At level
    // 300 the unreadable window wins over the sentence about the highest level, which the next
    // test expects with another reason.
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        bare.setLevel(c.level);
        bare.setReason(c.reason);
        const Drawing items = Card(bare).body();
        const Drawn status = item(items, QStringLiteral("status"));
        EXPECT_EQ(status.shown, QString::fromUtf8(c.text));
        EXPECT_EQ(status.colour, c.gold ? Palette::gold() : Palette::pale());
        EXPECT_EQ(status.weight, QFont::DemiBold);
        EXPECT_EQ(status.pixelSize, 18);
        const Drawn hotkey = item(items, QStringLiteral("hotkey"));
        // No hotkey is set on this model, so this is the hint for the default key.
        EXPECT_EQ(hotkey.shown, QStringLiteral("Ctrl + F8 키로 숨기기 / 보이기"));
        EXPECT_EQ(hotkey.colour, Palette::muted());
        EXPECT_EQ(hotkey.weight, QFont::Normal);
        EXPECT_EQ(hotkey.pixelSize, 14);
        // Name and badge belong to the ground display; the status display takes their place and
        // must not be mixed with them.
        EXPECT_FALSE(has(items, QStringLiteral("name")));
        EXPECT_FALSE(has(items, QStringLiteral("badge")));
        // Level 0 stands for no level, so the header falls back to the plain title instead of
        // Lv.0.
        const QString header = c.level == 0 ? QStringLiteral("사냥터") : QStringLiteral("Lv.%1").arg(c.level);
        EXPECT_EQ(item(items, QStringLiteral("header")).shown, header);
    }
}

// Levels the table has no ground for get one plain sentence, never a bare range:
// below its first level, above its last one, and at the game's highest level.
TEST_F(CardLayout, LevelsOutsideTheTableGetASentence)
{
    // `last` decides how far the helper's filler rows reach, so the same level can lie inside one
    // table and past another: 299 has a ground when the table ends at 299 and gets a sentence when
    // it ends at 289.
    const struct {
        const char *what;
        qint64 last; // the table's last level
        qint64 level;
        const char *status; // empty: the ground display
    } cases[] = {
        {"level 9", 299, 9, "Lv.10부터 사냥터를 추천합니다"},
        {"level 1", 289, 1, "Lv.10부터 사냥터를 추천합니다"},
        {"first level", 289, 10, ""},
        {"past a 289-row table", 289, 290, "이 레벨의 추천은 아직 없습니다"},
        {"299 past a 289-row table", 289, 299, "이 레벨의 추천은 아직 없습니다"},
        {"탈라하트 in a 299-row table", 299, 295, ""},
        {"last row of a 299-row table", 299, 299, ""},
        {"the highest level", 299, 300, "Lv.300은 최고 레벨입니다"},
        {"the highest level, 289-row table", 289, 300, "Lv.300은 최고 레벨입니다"},
        {"no level yet", 299, 0, "레벨 확인 중"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The table is fixed when the model is made, so each case needs a model of its own.
        StateModel other{table({}, c.last)};
        other.setLevel(c.level);
        // Set for all cases but visible only at level 0: for levels outside the table the sentence
        // about the level comes before the one about reading.
        other.setReason(ScanReason::ReadingLevel);
        const Drawing items = Card(other).body();
        const QString expected = QString::fromUtf8(c.status);
        if (expected.isEmpty()) {
            EXPECT_FALSE(has(items, QStringLiteral("status")));
            // The filler ground's name proves the row of this very level was used: level 10 must
            // show 맵 10-0.
            EXPECT_EQ(item(items, QStringLiteral("name")).shown, QStringLiteral("맵 %1-0").arg(c.level));
            // A ground display has no status item to look up, so the checks below are skipped.
            continue;
        }
        const Drawn status = item(items, QStringLiteral("status"));
        EXPECT_EQ(status.shown, expected);
        EXPECT_FALSE(status.wrap) << "one line";
        EXPECT_EQ(item(items, QStringLiteral("hotkey")).shown, QStringLiteral("Ctrl + F8 키로 숨기기 / 보이기"));
    }
}

// The header names the ground that comes next and the level it starts at while nothing
// else claims its right side; the last ground of the table names none.
TEST_F(CardLayout, HeaderNamesTheNextGround)
{
    // Levels 235 and 236 share a ground, as do 237 and 238, and the rows are given out of order.
    // From 235 the next ground is therefore the one at 237: level 236 comes first but brings
    // nothing new.
    StateModel other{table({QStringLiteral("236\t0\t모라스\t산호 숲으로 가는 길2\t몬스터 Lv.236\t400"),
                            QStringLiteral("235\t0\t모라스\t산호 숲으로 가는 길2\t몬스터 Lv.236\t400"),
                            QStringLiteral("237\t0\t모라스\t그림자가 춤추는 곳2\t몬스터 Lv.238\t480"),
                            QStringLiteral("238\t0\t모라스\t그림자가 춤추는 곳2\t몬스터 Lv.238\t480")},
                           299)};
    other.setKind(rules::Kind::Efficiency);
    other.setLevel(235);
    Drawn right = item(Card(other).body(), QStringLiteral("headerRight"));
    EXPECT_EQ(right.shown, QStringLiteral("다음: Lv.237 그림자가 춤추는 곳2"));
    // `text` is the full wording and `shown` what is drawn, so equality means nothing was cut off.
    EXPECT_EQ(right.text, right.shown) << "whole";
    EXPECT_EQ(right.colour, Palette::muted());
    EXPECT_TRUE(near(right.rect.right(), 345)) << right.rect.right();

    // From 260 on as below it.
    other.setLevel(270);
    // 271 has only a filler ground, which differs in name from 270's and so counts as the next
    // one.
    right = item(Card(other).body(), QStringLiteral("headerRight"));
    EXPECT_EQ(right.shown, QStringLiteral("다음: Lv.271 맵 271-0"));

    // The fetch's note, the character and a stale reading come first.
    other.setLevel(236);
    other.setNote(FetchNote{FetchNote::Kind::Fetching});
    EXPECT_EQ(item(Card(other).body(), QStringLiteral("headerRight")).shown, QStringLiteral("조회 중"));
    // Each claimant is removed before the next is set, so every check pits just one of them
    // against the next ground.
    other.setNote(FetchNote{});
    other.setStale(ScanReason::Hidden);
    EXPECT_EQ(item(Card(other).body(), QStringLiteral("headerRight")).shown,
              QStringLiteral("게임 창 가려짐 · 레벨 미확인"));
    other.setStale(ScanReason::None);
    other.setPersonal(reply(300, 250));
    EXPECT_EQ(item(Card(other).body(), QStringLiteral("headerRight")).shown, QStringLiteral("메이플용사"));
    // The character would otherwise still hold the right side and the check at 295 would no longer
    // be about grounds alone.
    other.setPersonal(std::nullopt);

    // From 295 기어드락 is open, whose grounds no data hold: the card says so, before
    // anything that comes next.
    other.setLevel(295);
    EXPECT_EQ(item(Card(other).body(), QStringLiteral("headerRight")).shown, Texts::unknownGroundsNote());
    // Also the last level of this table, where no next ground exists; the note must appear all the
    // same.
    other.setLevel(299);
    EXPECT_EQ(item(Card(other).body(), QStringLiteral("headerRight")).shown, Texts::unknownGroundsNote());
    // Before it, the last ground of a table names none.
    StateModel shorter{table({}, 289)};
    shorter.setLevel(289);
    EXPECT_TRUE(item(Card(shorter).body(), QStringLiteral("headerRight")).shown.isEmpty());
}

TEST_F(CardLayout, AnUnreadableGameWindowIsIgnoredWhileAGroundIsShown)
{
    model.setLevel(200);
    model.setReason(ScanReason::None);
    // The same model and level are laid out twice with only the reason changed, so any difference
    // between the two drawings comes from the reason.
    const Drawing without = body();
    model.setReason(ScanReason::CaptureUnavailable);
    const Drawing with = body();
    // Fatal, because the loop reads both lists with one index.
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(with[i].role, without[i].role);
        EXPECT_EQ(with[i].shown, without[i].shown);
        EXPECT_EQ(with[i].rect, without[i].rect);
        EXPECT_EQ(with[i].colour, without[i].colour);
    }
    EXPECT_FALSE(has(with, QStringLiteral("status")));
    EXPECT_EQ(item(with, QStringLiteral("name")).shown, QStringLiteral("맵 200-0"));
}

// One level and the detail expected at the right of the facts row. `value` is a QString because
// the guide case is put together from RouteNotes::guidePrefix at run time.
struct TrailingCase {
    const char *what;
    qint64 level;
    const char *title;
    QString value;
};

TEST_F(CardLayout, TrailingDetailNamesTheForceOrTheNote)
{
    const TrailingCase cases[] = {
        {"arcane below 260", 259, "필요 아케인포스", QStringLiteral("880")},
        {"authentic from 260", 260, "필요 어센틱포스", QStringLiteral("200")},
        {"note without guide", 150, "사냥 정보", QStringLiteral("메모")},
        {"guide note", 151, "이동", RouteNotes::guidePrefix + QStringLiteral(" 소멸의 여로")},
    };
    for (const TrailingCase &c : cases) {
        SCOPED_TRACE(c.what);
        model.setLevel(c.level);
        const Drawing items = body();
        const Drawn title = item(items, QStringLiteral("trailingTitle"));
        const Drawn value = item(items, QStringLiteral("trailingValue"));
        EXPECT_EQ(title.shown, QString::fromUtf8(c.title));
        // Compares the full wording, not the drawn one, so the check holds even if a long note has
        // to be shortened to fit.
        EXPECT_EQ(value.text, c.value);
        // With a Force the note stays in view beside it, between region and Force.
        const bool withForce = c.level >= 259;
        // The rows for 259 and 260 need a Force (880 and 200), which takes the trailing place and
        // moves the note to the middle. Those for 150 and 151 need 0, so the note itself is the
        // trailing detail and must not appear twice.
        EXPECT_EQ(has(items, QStringLiteral("noteValue")), withForce);
        if (withForce) {
            const Drawn noteTitle = item(items, QStringLiteral("noteTitle"));
            const Drawn noteValue = item(items, QStringLiteral("noteValue"));
            EXPECT_EQ(noteTitle.shown, QStringLiteral("사냥 정보"));
            EXPECT_EQ(noteValue.shown, QStringLiteral("메모"));
            // Together with the next checks this fixes the order from left to right, region, note,
            // Force, with no overlap.
            EXPECT_GT(noteValue.rect.left(), item(items, QStringLiteral("regionValue")).rect.right());
            EXPECT_LT(noteValue.rect.right(), value.rect.left());
            EXPECT_LT(noteTitle.rect.right(), title.rect.left());
        }
        EXPECT_EQ(title.colour, Palette::muted());
        EXPECT_EQ(value.colour, Palette::pale());
        EXPECT_EQ(title.pixelSize, 12);
        EXPECT_EQ(value.weight, QFont::DemiBold);
        // Trailing alignment: both end at the content's right edge.
        EXPECT_TRUE(near(title.rect.right(), 345)) << title.rect.right();
        EXPECT_TRUE(near(value.rect.right(), 345)) << value.rect.right();
        EXPECT_EQ(item(items, QStringLiteral("regionTitle")).shown, QStringLiteral("지역"));
        // Combat power and the Force comparison come from a personal reply, and this model has
        // none.
        EXPECT_FALSE(has(items, QStringLiteral("powerValue")));
        EXPECT_FALSE(has(items, QStringLiteral("forceLabel")));
    }
}

TEST_F(CardLayout, GuidePrefixMustStartTheNote)
{
    // The prefix somewhere later in the note is no guide.
    StateModel other{
        table({QStringLiteral("120\t1\t리스항구\t해변가 풀숲\t숲 %1 바다\t0").arg(RouteNotes::guidePrefix)})};
    // The row is of kind 1, so the model must be on terrain to show it.
    other.setKind(rules::Kind::Terrain);
    other.setLevel(120);
    EXPECT_EQ(item(Card(other).body(), QStringLiteral("trailingTitle")).shown, QStringLiteral("사냥 정보"));
}

TEST_F(CardLayout, PersonalForceIsRedOnlyBelowTheNeed)
{
    model.setLevel(275);
    struct {
        qint64 have;
        QColor colour;
    } const cases[] = {{1320, Palette::pale()}, {1319, Palette::warningRed()}, {1321, Palette::pale()}};
    // The need stays at 1320 while the character's Force moves around it: 1319 is red, 1320 and
    // 1321 are pale, so meeting the need exactly counts as enough.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.have);
        // The arguments are the character's Force, then the ground's need.
        model.setPersonal(reply(c.have, 1320));
        const Drawing items = body();
        const Drawn have = item(items, QStringLiteral("forceValue"));
        const Drawn need = item(items, QStringLiteral("forceNeed"));
        const Drawn label = item(items, QStringLiteral("forceLabel"));
        EXPECT_EQ(have.shown, QStringLiteral("내 ") + QString::number(c.have));
        EXPECT_EQ(have.colour, c.colour);
        EXPECT_EQ(need.shown, QStringLiteral("· 사냥터 1320"));
        EXPECT_EQ(need.colour, Palette::muted());
        EXPECT_EQ(label.shown, QStringLiteral("어센틱포스"));
        EXPECT_EQ(label.weight, QFont::Normal);
        EXPECT_EQ(label.pixelSize, 12);
        EXPECT_EQ(have.pixelSize, 14);
        EXPECT_EQ(need.pixelSize, 14);
        // Gap 4 between the numbers; label and comparison end at the right edge.
        EXPECT_TRUE(near(need.rect.left() - have.rect.right(), 4));
        EXPECT_TRUE(near(need.rect.right(), 345));
        EXPECT_TRUE(near(label.rect.right(), 345));
        EXPECT_TRUE(near(have.rect.top() - label.rect.bottom(), 3));
        // The comparison already names the need, so the plain trailing detail gives way to it.
        EXPECT_FALSE(has(items, QStringLiteral("trailingTitle")));
    }
}

TEST_F(CardLayout, CombatPowerIsWrittenInTheGamesUnitsButLevelAndForcesAreNot)
{
    model.setLevel(275);
    // Units change every four digits: 123456789 splits into 1, 2345 and 6789. Groups of zero are
    // left out, so 100000001 becomes 1억 1 with no 만 part, and only a power of 0 itself is written
    // as 0.
    struct {
        qint64 power;
        const char *shown;
    } const cases[] = {
        {123456789, "1억 2345만 6789"}, {100000000, "1억"}, {120000, "12만"},
        {1234567, "123만 4567"},        {9999, "9999"},     {100000001, "1억 1"},
        {1234500000000, "1조 2345억"},  {0, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.power);
        // Both Forces have five digits, so they would turn into 1만 2345 and 2만 3456 if they went
        // through the same formatting as the power.
        model.setPersonal(reply(12345, 23456, c.power));
        const Drawing items = body();
        EXPECT_EQ(item(items, QStringLiteral("powerTitle")).shown, QStringLiteral("전투력"));
        EXPECT_EQ(item(items, QStringLiteral("powerValue")).shown, QString::fromUtf8(c.shown));
        EXPECT_EQ(item(items, QStringLiteral("forceValue")).shown, QStringLiteral("내 12345"));
        EXPECT_EQ(item(items, QStringLiteral("forceNeed")).shown, QStringLiteral("· 사냥터 23456"));
        EXPECT_EQ(item(items, QStringLiteral("header")).shown, QStringLiteral("Lv.275  아크메이지(썬,콜)"));
    }

    // A table ground's Force is never grouped either.
    StateModel big{table({QStringLiteral("270\t0\t카르시온\t해변\t메모\t12000")})};
    big.setKind(rules::Kind::Efficiency);
    big.setLevel(270);
    // Plain digits here too, not 1만 2000.
    EXPECT_EQ(item(Card(big).body(), QStringLiteral("trailingValue")).shown, QStringLiteral("12000"));
}

TEST_F(CardLayout, FactsRowWithPersonalRecommendation)
{
    model.setLevel(275);
    model.setPersonal(reply(1400, 1320));
    const Drawing items = body();
    const Drawn power = item(items, QStringLiteral("powerTitle"));
    const Drawn region = item(items, QStringLiteral("regionValue"));
    const Drawn label = item(items, QStringLiteral("forceLabel"));
    // Combat power at the left edge, region between, Force comparison at the right.
    EXPECT_EQ(power.rect.left(), 15);
    EXPECT_EQ(region.shown, QStringLiteral("도원경"));
    // More than 12 points must stay free between combat power and region, and more than 14 between
    // region and the Force label, so the three columns never touch.
    EXPECT_GT(region.rect.left(), item(items, QStringLiteral("powerValue")).rect.right() + 8 + 4);
    EXPECT_LT(region.rect.right() + 8 + 6, label.rect.left());
    // The reply's ground replaces the table's, which would be the filler 맵 275-0.
    EXPECT_EQ(item(items, QStringLiteral("name")).shown, QStringLiteral("효율 맵"));
}

// The badge carries the name of the kind in use; hovering changes only its background, while text
// and chevron keep their colours.
TEST_F(CardLayout, BadgeShowsTheKindAndTintsWhileHovering)
{
    model.setLevel(120);
    // `easy` selects terrain, otherwise efficiency; `alpha` is the strength of the badge's
    // background.
    struct {
        bool easy;
        bool hovering;
        const char *label;
        qreal alpha;
    } const cases[] = {
        {false, false, "효율", 0.0}, {true, false, "지형", 0.0}, {false, true, "효율", 0.1}, {true, true, "지형", 0.1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        model.setKind((c.easy) ? rules::Kind::Terrain : rules::Kind::Efficiency);
        model.setHovering(c.hovering);
        const Drawing items = body();
        const Drawn badge = item(items, QStringLiteral("badge"));
        const Drawn text = item(items, QStringLiteral("badgeText"));
        const Drawn chevron = item(items, QStringLiteral("badgeChevron"));
        EXPECT_EQ(badge.kind, Drawn::Kind::Fill);
        EXPECT_EQ(badge.radius, 7);
        // QColor keeps its channels as integers, so 0.1 does not come back exactly and needs a
        // small tolerance.
        EXPECT_NEAR(badge.colour.alphaF(), c.alpha, 0.002);
        // At alpha 0 the base colour cannot be seen, so it is checked only while hovering. rgb()
        // leaves the alpha out, which lets white at 0.1 compare equal to opaque white.
        if (c.hovering) {
            EXPECT_EQ(badge.colour.rgb(), QColor(Qt::white).rgb());
        }
        EXPECT_EQ(text.shown, QString::fromUtf8(c.label));
        EXPECT_EQ(text.colour, Palette::gold());
        EXPECT_EQ(text.weight, QFont::DemiBold);
        EXPECT_EQ(text.pixelSize, 14);
        EXPECT_EQ(chevron.kind, Drawn::Kind::Icon);
        EXPECT_EQ(chevron.text, QStringLiteral("chevron-right"));
        EXPECT_EQ(chevron.colour, Palette::muted());
        EXPECT_EQ(chevron.pixelSize, 10);
        EXPECT_EQ(chevron.weight, QFont::DemiBold);
        // Padding 7, gap 5, height 30, flush with the content's right edge.
        EXPECT_EQ(badge.rect.height(), 30);
        // From left to right the badge is 7 + text + 5 + chevron + 7, so its width follows the
        // label, and because the right edge is fixed at 345 a longer label moves the left edge.
        EXPECT_TRUE(near(text.rect.left() - badge.rect.left(), 7));
        EXPECT_TRUE(near(chevron.rect.left() - text.rect.right(), 5));
        EXPECT_TRUE(near(badge.rect.right() - chevron.rect.right(), 7));
        EXPECT_TRUE(near(badge.rect.right(), 345));
    }
}

TEST_F(CardLayout, NameRowPinAndName)
{
    model.setLevel(120);
    const Drawing items = body();
    const Drawn pin = item(items, QStringLiteral("mappin"));
    const Drawn name = item(items, QStringLiteral("name"));
    EXPECT_EQ(pin.kind, Drawn::Kind::Icon);
    EXPECT_EQ(pin.text, QStringLiteral("pin-in-circle"));
    EXPECT_EQ(pin.colour, Palette::gold());
    EXPECT_EQ(pin.pixelSize, 20);
    EXPECT_EQ(pin.rect.left(), 15);
    // Measured from the pin's own right edge, so the gap stays right if the pin's size changes, as
    // long as the name follows.
    EXPECT_TRUE(near(name.rect.left() - pin.rect.right(), 7));
    EXPECT_EQ(name.colour, Palette::pale());
}

TEST_F(CardLayout, LongNameShrinksThenIsCutOffWhileTheBadgeKeepsItsSize)
{
    // Puts the given name into a table of one explicit row and lays out its ground display, so the
    // rows compared below differ in the name alone.
    auto nameRow = [&](const QString &name) {
        StateModel one{table({QStringLiteral("200\t0\t테스트\t%1\t메모\t100").arg(name)})};
        one.setKind(rules::Kind::Efficiency);
        one.setLevel(200);
        return Card(one).body();
    };
    const Drawing shortRow = nameRow(QStringLiteral("숲"));
    // The badge beside a one-character name is the reference: no longer name may move or narrow
    // it.
    const Drawn shortBadge = item(shortRow, QStringLiteral("badge"));
    EXPECT_EQ(item(shortRow, QStringLiteral("name")).pixelSize, 17);

    bool sawShrunk = false;
    bool sawCut = false;
    // Lengths only grow, from 10 to 40 in steps of two, and the order check in the loop relies on
    // that.
    for (int length = 10; length <= 40; length += 2) {
        const QString name = QString(length, QChar(u'가'));
        SCOPED_TRACE(length);
        const Drawing items = nameRow(name);
        const Drawn shown = item(items, QStringLiteral("name"));
        const Drawn badge = item(items, QStringLiteral("badge"));
        EXPECT_EQ(badge.rect, shortBadge.rect);
        // Gap 7, space of at least 3, gap 7 before the badge.
        EXPECT_LE(shown.rect.right() + 17, badge.rect.left() + 0.02);
        // The smallest size is 17 * 0.7 = 11.9; the tiny allowance absorbs rounding in the
        // product.
        EXPECT_GE(shown.pixelSize, 17 * 0.7 - 1e-9);
        EXPECT_LE(shown.pixelSize, 17);
        // Whole but smaller than 17: the shrinking stage. It must end for good once a name has
        // been cut, as a longer name cannot fit where a shorter one did not.
        if (shown.shown == name && shown.pixelSize < 17) {
            sawShrunk = true;
            EXPECT_FALSE(sawCut) << "a shorter name was already cut off";
        }
        if (shown.shown != name) {
            sawCut = true;
            // Cutting is the last resort, so a name that is cut must already be at the smallest
            // size exactly.
            EXPECT_EQ(shown.pixelSize, 17 * 0.7);
            EXPECT_TRUE(shown.shown.endsWith(QChar(0x2026)));
            // chopped(1) drops the ellipsis; what is left must be the unchanged beginning of the
            // name.
            EXPECT_TRUE(name.startsWith(shown.shown.chopped(1)));
            // The ellipsis comes only when little room is left at the smallest size.
            const QFontMetricsF fm(Faces::font(Faces::Face::SemiBold, 17 * 0.7), &Faces::measuringDevice());
            EXPECT_GT(fm.horizontalAdvance(name), shown.rect.width());
        }
    }
    // Without these two checks the loop would also pass if none of the lengths reached one of the
    // stages.
    EXPECT_TRUE(sawShrunk);
    EXPECT_TRUE(sawCut);
}

TEST_F(CardLayout, LongDetailValueShrinksToThreeQuartersThenIsCutOff)
{
    // Far too long for its column even at the smallest size, so both steps, shrinking and cutting,
    // have to happen.
    const QString region = QString(40, QChar(u'섬'));
    StateModel one{table({QStringLiteral("200\t0\t%1\t맵\t메모\t100").arg(region)})};
    one.setKind(rules::Kind::Efficiency);
    one.setLevel(200);
    const Drawing items = Card(one).body();
    const Drawn value = item(items, QStringLiteral("regionValue"));
    const Drawn need = item(items, QStringLiteral("trailingTitle"));
    // Values may shrink to 14 * 0.75 = 10.5, a higher share than the 0.7 allowed for the name.
    EXPECT_EQ(value.pixelSize, 14 * 0.75);
    EXPECT_TRUE(value.shown.endsWith(QChar(0x2026)));
    // The region gives way to the Force: 14 points stay free before its title, with 0.02 for
    // rounding.
    EXPECT_LT(value.rect.right() + 8 + 6, need.rect.left() + 0.02);
    // Only the value that is too long shrinks; its neighbour stays at the full 14.
    EXPECT_EQ(item(items, QStringLiteral("trailingValue")).pixelSize, 14);
}

TEST_F(CardLayout, VerticalBudgetOfTheGroundDisplay)
{
    // The row for 259 has a region, a note and a Force, so the facts row is fully used.
    model.setLevel(259);
    const Drawing items = body();
    const Drawn header = item(items, QStringLiteral("header"));
    // Header row box 8..31, its text centred in it.
    EXPECT_TRUE(near(header.rect.center().y(), (8 + 31) / 2.0));
    EXPECT_GE(header.rect.top(), 8);
    EXPECT_LE(header.rect.bottom(), 31);
    // Name row box 31..68: pin, name and badge centred in it.
    EXPECT_TRUE(near(item(items, QStringLiteral("mappin")).rect.center().y(), (31 + 68) / 2.0));
    EXPECT_TRUE(near(item(items, QStringLiteral("name")).rect.center().y(), (31 + 68) / 2.0));
    // Only top and height are really tested, as left and width are taken from the badge itself.
    // The row's centre is 49.5, and half of the height 30 above it gives 34.5.
    EXPECT_EQ(item(items, QStringLiteral("badge")).rect,
              QRectF(item(items, QStringLiteral("badge")).rect.left(), 34.5,
                     item(items, QStringLiteral("badge")).rect.width(), 30));
    // Separator 73..74 across the content width.
    const Drawn separator = item(items, QStringLiteral("separator"));
    EXPECT_EQ(separator.rect, QRectF(15, 73, 330, 1));
    EXPECT_EQ(separator.colour, QColor::fromRgbF(0.23f, 0.23f, 0.23f));
    // Facts from 79.
    EXPECT_EQ(item(items, QStringLiteral("regionTitle")).rect.top(), 79);
    EXPECT_EQ(item(items, QStringLiteral("trailingTitle")).rect.top(), 79);
    // The value hangs from the bottom of its title with a gap of 3, so its position follows the
    // title's line height instead of a fixed number.
    EXPECT_TRUE(near(item(items, QStringLiteral("regionValue")).rect.top(),
                     item(items, QStringLiteral("regionTitle")).rect.bottom() + 3));
}

TEST_F(CardLayout, VerticalBudgetOfTheStatusDisplay)
{
    // Level 0 has no ground, which selects the status display.
    model.setLevel(0);
    const Drawing items = body();
    const Drawn status = item(items, QStringLiteral("status"));
    // The status row runs from 31 to 69, one point further than the name row, so its centre is 50
    // and not 49.5.
    EXPECT_TRUE(near(status.rect.center().y(), (31 + 69) / 2.0));
    EXPECT_EQ(status.rect.left(), 15);
    const Drawn separator = item(items, QStringLiteral("separator"));
    // Two points lower than in the ground display, where the line starts at 73; the two displays
    // have separate vertical budgets.
    EXPECT_EQ(separator.rect, QRectF(15, 75, 330, 1));
    EXPECT_EQ(item(items, QStringLiteral("hotkey")).rect.top(), 82);
    EXPECT_EQ(item(items, QStringLiteral("hotkey")).rect.left(), 15);
}

TEST_F(CardLayout, GroundNameFitsAtSeventyPercentOrNot)
{
    // Static, so it needs no model, but it still measures text and depends on the faces registered
    // for the suite. Both kinds are asked because the badge beside the name carries a different
    // label for each.
    EXPECT_TRUE(Card::groundNameFits(QStringLiteral("숲"), rules::Kind::Efficiency));
    EXPECT_TRUE(Card::groundNameFits(QStringLiteral("숲"), rules::Kind::Terrain));
    // Sixty characters would have only 330 / 60 = 5.5 points each even across the whole content
    // width, far too little at the smallest name size of 11.9.
    EXPECT_FALSE(Card::groundNameFits(QString(60, QChar(u'가')), rules::Kind::Efficiency));
    EXPECT_FALSE(Card::groundNameFits(QString(60, QChar(u'가')), rules::Kind::Terrain));
}
