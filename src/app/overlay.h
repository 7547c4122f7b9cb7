#pragma once

#include "app/display_visibility.h"
#include "platform/desktop_backend.h"
#include "platform/geometry.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class AppSettings;
} // namespace platform
class CardView;
class ClickArea;
class DragZone;
class Floating;
class HandleView;
class QParallelAnimationGroup;
class QPropertyAnimation;
class StateModel;

// What the display asks of the desktop, replaceable in tests.
struct OverlayServices {
    // The desktop's own services (panel hints, the hotkey), as DesktopBackend::create()
    // chose them; without one, Qt's portable window handling only (the null backend).
    std::shared_ptr<platform::DesktopBackend> backend;
    // The screens and the main screen, in the program's y-up space.
    std::function<std::vector<platform::Screen>()> screens;
    std::function<std::optional<platform::Screen>()> mainScreen;
};

// The display on screen: the handle panel (with its grip), the card panel and the click
// panel over the card. It keeps them together where the player put them, folds the card
// away and back, puts everything on or off the screen as its DisplayVisibility says and
// follows screen changes. (The hotkey that toggles it is DisplayHotkey's.) Main thread only.
class Overlay : public QObject {
    Q_OBJECT

public:
    // Creates the three panels with their views over the model; nothing is shown yet.
    // `settings` keeps the place the player puts the display and whether it goes away
    // with the game.
    Overlay(StateModel &model, platform::AppSettings &settings, OverlayServices services, QObject *parent = nullptr);
    ~Overlay() override;

    // --- Placement, in Qt's global screen coordinates (the handle's top-left corner).
    // Moves all three panels so that the handle's origin is `point` kept on a screen and
    // clear of the level display; stores the place asked for (kept on a screen, never the
    // step aside) when `save` is true. Without any screen nothing moves.
    void place(platform::Point point, bool save);
    // Puts the display back on a screen after the screens changed; stores nothing.
    void keepOnScreen();
    // Places the display where it was last left, else beside the main screen's right edge.
    // A place stored by an earlier version is converted and stored anew, once.
    void placeAtStart();
    // The game's level display, which the display never lies over: where the capture
    // sees the screen, the reader would read the display's own pixels instead. Moves
    // the display out of it now when needed, and keeps every later place clear of it;
    // the stored place stays the player's.
    void keepClearOf(const platform::Rect &area);
    platform::Point origin() const { return origin_; }
    platform::Point cardOrigin() const;
    platform::Point clickOrigin() const;

    // --- Showing.
    // Brings the handle and then the card to the front (the click panel waits for a reading).
    void showHandleAndCard();
    // Lays the click panel over what the card asks to be clicked, or withdraws it when
    // there is nothing to click or the display is hidden or folded.
    void showClickPanel();
    bool clickPanelShown() const;
    // Folds the card away towards the handle, or brings it back.
    void fold();
    // Hides the whole display, or shows it as it was (also while the game is away: the
    // player asked for it).
    void toggleHidden();
    // Whether the display is off the screen now (hidden by the player or gone with the game).
    bool isHidden() const { return !visibility_.visible(); }

    // Shows the display when it is off the screen and brings it to the front (a second
    // start of the program asks for it).
    void showDisplay();

    // --- Going away with the game ("hideWithGame", on unless set to false).
    // While on, the display leaves the screen while the game is away and comes back with it.
    void setHideWithGame(bool on);
    bool hideWithGame() const { return visibility_.hideWithGame(); }
    // Whether the game window, once seen, is minimised or gone now.
    void setGameAway(bool away);

    // --- Screen changes: the display is kept on a screen.
    void watchScreens();

    // --- Where the menus open, as global window-system points: just under the handle's
    // gear, and at the click panel.
    QPoint settingsMenuPosition() const;
    QPoint kindMenuPosition() const;
    // The card as it is drawn now (see CardView::snapshot()).
    QImage cardSnapshot() const;

signals:
    // The handle's gear was pressed.
    void settingsRequested();
    // The click panel was clicked.
    void clickPanelClicked();

private:
    // Changes the visibility and puts the panels on or off the screen when that changed it.
    template <typename Change> void changeVisibility(Change change);
    // Queues the completion of a fold towards `folded` onto the main loop.
    void finishFold(bool folded);

    // Tests look at the panels and views through it.
    friend class OverlayProbe;

    StateModel &model_;
    platform::AppSettings &settings_;
    OverlayServices services_;
    std::unique_ptr<Floating> handlePanel_;
    std::unique_ptr<Floating> cardPanel_;
    std::unique_ptr<Floating> clickPanel_;
    CardView *cardView_ = nullptr;
    HandleView *handleView_ = nullptr;
    DragZone *dragZone_ = nullptr;
    ClickArea *clickArea_ = nullptr;
    platform::Point origin_;
    std::optional<platform::Rect> keepClear_;
    DisplayVisibility visibility_;
    // The running fold animation, its slide of the card and the folded value it leads to.
    QPointer<QParallelAnimationGroup> foldAnimation_;
    QPointer<QPropertyAnimation> foldSlide_;
    bool foldTarget_ = false;
};
