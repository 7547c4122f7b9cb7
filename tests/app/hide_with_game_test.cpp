// "게임 창이 없으면 숨기기": the display goes away while the game window, once seen, is
// minimised or gone, and comes back with it; the player can still show it on demand.

#include "app/display_visibility.h"
#include "app/game_presence.h"
#include "platform/app_settings.h"
#include "profile_harness.h"
#include "ui/floating.h"

#include <gtest/gtest.h>

using platform::AppSettings;
using platform::Point;

using namespace harness;
namespace Setting = platform::Setting;

namespace {

// The display placed and shown as start-up shows it.
struct Shown : Harness {
    // store: the settings of the run (the harness's own when null).
    explicit Shown(AppSettings *store = nullptr)
        : Harness(QString(), nullptr, std::nullopt, nullptr, store)
    {
        overlay().place(Point{1000, 300}, false);
        overlay().showHandleAndCard();
    }
    void pass(qint64 level, ScanReason reason) { parts->tracker.apply(ScanResult{level, reason}); }
    bool panelsShown() { return panels().handlePanel().isVisible() && panels().cardPanel().isVisible(); }
    bool panelsGone()
    {
        return !panels().handlePanel().isVisible() && !panels().cardPanel().isVisible()
            && !panels().clickPanel().isVisible();
    }
};

} // namespace

TEST(GamePresence, AwayOnlyOnceTheGameWasSeenAndUntilItIsBack)
{
    using R = ScanReason;
    struct Case {
        const char *what;
        std::vector<std::pair<R, bool>> passes; // each reason and whether the game is away after it
    };
    const Case cases[] = {
        {"waiting before any game",
         {{R::WaitingForWindow, false}, {R::Minimised, false}, {R::WaitingForWindow, false}}},
        {"minimised, restored",
         {{R::None, false}, {R::Minimised, true}, {R::Minimised, true}, {R::ReadingLevel, false}}},
        {"closed, started again", {{R::ReadingLevel, false}, {R::WaitingForWindow, true}, {R::None, false}}},
        {"covered or doubled is not away", {{R::Hidden, false}, {R::SeveralWindows, false}, {R::Hidden, false}}},
        {"a pass that could not look changes nothing",
         {{R::None, false},
          {R::CheckWindow, false},
          {R::WaitingForWindow, true},
          {R::CheckWindow, true},
          {R::CaptureUnavailable, true},
          {R::Hidden, false}}},
        {"no capture never sees a game", {{R::CaptureUnavailable, false}, {R::WaitingForWindow, false}}},
    };
    for (const Case &k : cases) {
        GamePresence presence;
        int n = 0;
        for (const auto &[reason, away] : k.passes)
            EXPECT_EQ(presence.away(reason), away) << k.what << ", pass " << n++;
    }
}

// The visibility as a value: what the player, the setting and the game's presence make of
// it, step by step.
TEST(DisplayVisibility, ThePlayerTheSettingAndTheGameDecideTogether)
{
    enum Step { Toggle, Show, Away, Back, On, Off };
    struct Case {
        const char *what;
        bool hideWithGame;
        std::vector<std::pair<Step, bool>> steps; // each step and whether the display is visible after it
    };
    const Case cases[] = {
        {"the player hides and shows", true, {{Toggle, false}, {Toggle, true}, {Show, true}}},
        {"away with the game and back", true, {{Away, false}, {Back, true}}},
        {"shown while away, until the next absence",
         true,
         {{Away, false}, {Toggle, true}, {Away, true}, {Back, true}, {Away, false}}},
        {"hidden by the player, the game's return keeps it hidden",
         true,
         {{Toggle, false}, {Away, false}, {Back, false}, {Show, true}}},
        {"a second start shows it while the game is away", true, {{Away, false}, {Show, true}, {Show, true}}},
        {"the setting off: the game's absence changes nothing", false, {{Away, true}, {Back, true}}},
        {"switched off while away brings it back, on again takes it",
         true,
         {{Away, false}, {Off, true}, {On, false}, {Back, true}}},
    };
    for (const Case &c : cases) {
        DisplayVisibility visibility(c.hideWithGame);
        EXPECT_TRUE(visibility.visible()) << c.what;
        int n = 0;
        for (const auto &[step, visible] : c.steps) {
            switch (step) {
            case Toggle:
                visibility.toggle();
                break;
            case Show:
                visibility.show();
                break;
            case Away:
                visibility.setGameAway(true);
                break;
            case Back:
                visibility.setGameAway(false);
                break;
            case On:
                visibility.setHideWithGame(true);
                break;
            case Off:
                visibility.setHideWithGame(false);
                break;
            }
            EXPECT_EQ(visibility.visible(), visible) << c.what << ", step " << n++;
        }
    }
}

TEST(HideWithGame, TheDisplayFollowsTheGameAndThePlayerCanStillShowIt)
{
    TestSettings store;
    store.settings.setText<Setting::HideWithGame>(QString()); // neither on nor off: the default
    Shown h(&store.settings);
    ASSERT_TRUE(h.overlay().hideWithGame());

    // Before any game window the card shows that it waits.
    for (int i = 0; i < 4; ++i)
        h.pass(0, ScanReason::WaitingForWindow);
    EXPECT_TRUE(h.panelsShown());

    // Three readings confirm the level.
    for (int i = 0; i < 3; ++i)
        h.pass(275, ScanReason::None);
    ASSERT_EQ(h.model().level(), 275);
    ASSERT_TRUE(h.panelsShown());
    ASSERT_TRUE(h.overlay().clickPanelShown());

    // Minimised: gone at once; restored: back with the click panel over the card.
    h.pass(0, ScanReason::Minimised);
    EXPECT_TRUE(h.overlay().isHidden());
    EXPECT_TRUE(h.panelsGone());
    h.pass(275, ScanReason::None);
    EXPECT_FALSE(h.overlay().isHidden());
    EXPECT_TRUE(h.panelsShown());
    EXPECT_TRUE(h.overlay().clickPanelShown());

    // Covered by another window: the display stays, with its cue.
    for (int i = 0; i < 4; ++i)
        h.pass(0, ScanReason::Hidden);
    EXPECT_TRUE(h.panelsShown());
    EXPECT_EQ(h.model().stale(), ScanReason::Hidden);

    // Closed: gone. The tray item (or --toggle) shows it on demand, and later passes
    // without the game leave it shown; hidden again on demand, it stays hidden.
    h.pass(0, ScanReason::WaitingForWindow);
    EXPECT_TRUE(h.panelsGone());
    h.overlay().toggleHidden();
    EXPECT_TRUE(h.panelsShown());
    h.pass(0, ScanReason::WaitingForWindow);
    h.pass(0, ScanReason::WaitingForWindow);
    EXPECT_TRUE(h.panelsShown());
    h.overlay().toggleHidden();
    EXPECT_TRUE(h.panelsGone());
    h.overlay().showDisplay(); // a second start of the program
    EXPECT_TRUE(h.panelsShown());

    // The game back, then away again: the display goes with it again.
    h.pass(275, ScanReason::None);
    h.pass(0, ScanReason::Minimised);
    EXPECT_TRUE(h.panelsGone());
    h.pass(275, ScanReason::None);
    EXPECT_TRUE(h.panelsShown());

    // Hidden by the player, it stays hidden when the game leaves and comes back.
    h.overlay().toggleHidden();
    h.pass(0, ScanReason::Minimised);
    h.pass(275, ScanReason::None);
    EXPECT_TRUE(h.panelsGone());
    h.overlay().toggleHidden();
    EXPECT_TRUE(h.panelsShown());
}

TEST(HideWithGame, TheMenuItemSwitchesItAndTheChoiceIsKept)
{
    TestSettings store;
    store.settings.setText<Setting::HideWithGame>(QStringLiteral("true"));
    const QString title = QStringLiteral("게임 창이 없으면 숨기기");
    {
        Shown h(&store.settings);
        h.pass(275, ScanReason::None);
        h.pass(0, ScanReason::WaitingForWindow);
        ASSERT_TRUE(h.panelsGone());

        // Switched off while the game is away: the display comes back at once and stays.
        h.pick = title;
        h.menus().showSettingsMenu();
        EXPECT_FALSE(h.overlay().hideWithGame());
        EXPECT_TRUE(h.panelsShown());
        h.pass(0, ScanReason::Minimised);
        EXPECT_TRUE(h.panelsShown());
        const ShownMenu &shown = h.popped.back();
        EXPECT_TRUE(shown.checked[std::size_t(shown.titles.indexOf(title))]) << "it was on when the menu opened";
    }
    {
        // The next run starts with it off; switched on, the away game takes the display.
        Shown h(&store.settings);
        EXPECT_FALSE(h.overlay().hideWithGame());
        h.pass(275, ScanReason::None);
        h.pass(0, ScanReason::Minimised);
        EXPECT_TRUE(h.panelsShown());
        h.pick = title;
        h.menus().showSettingsMenu();
        EXPECT_TRUE(h.overlay().hideWithGame());
        EXPECT_TRUE(h.panelsGone());
    }
}

// What the file holds turns it on or off by the settings' one rule for yes and no; a
// text that says neither leaves it on.
TEST(HideWithGame, TheStoredTextTurnsItOffOnlyWhenItSaysSo)
{
    TestSettings store;
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, true},         {QStringLiteral("true"), true},   {QStringLiteral("maybe"), true},
        {QStringLiteral(""), true},   {QStringLiteral("false"), false}, {QStringLiteral(" FALSE "), false},
        {QStringLiteral("0"), false}, {QStringLiteral("no"), false},    {QStringLiteral("off"), false},
        {QStringLiteral("On"), true},
    };
    for (const auto &[stored, on] : cases) {
        if (stored)
            store.settings.setText<Setting::HideWithGame>(*stored);
        else
            store.settings.remove<Setting::HideWithGame>();
        ASSERT_EQ(store.settings.has<Setting::HideWithGame>(), stored.has_value());
        Shown h(&store.settings);
        EXPECT_EQ(h.overlay().hideWithGame(), on) << (stored ? stored->toStdString() : "(absent)");
    }
}
