#include "app/controller.h"
#include "app/placement.h"
#include "app_parts.h"
#include "default_place.h"
#include "model_names.h"
#include "platform/app_settings.h"
#include "platform/screen_space.h"
#include "ui/click_area.h"
#include "ui/drag_zone.h"
#include "ui/floating.h"
#include "ui/handle_view.h"

#include <QCursor>
#include <QEnterEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

using platform::AppSettings;
using platform::Point;
using platform::Rect;
using platform::Screen;

namespace {

// Where the handle's place is stored, and where earlier versions stored it.
namespace Setting = platform::Setting;

// A 1440 × 900 screen with a 25-point panel along its top edge, in global coordinates.
const Screen laptop{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}};
// Where the handle starts on such a screen.
const Point defaultHandle{double(defaultplace::handle.x()), double(defaultplace::handle.y())};

std::string show(Point p)
{
    std::ostringstream out;
    out << '(' << p.x << ", " << p.y << ')';
    return out.str();
}

// The display over fake screens, with the menus and the capture explanation
// recorded instead of shown.
struct Stage {
    Stage()
    {
        ControllerServices services;
        services.display.screens = [this] { return screens; };
        services.display.mainScreen = [this] { return mainScreen; };
        services.profile.now = [] { return RefreshClock::now(); };
        services.profile.endpoint = [] { return std::optional<QUrl>(); };
        services.menus.canCapture = [] { return false; };
        services.menus.explainCapture = [this] { ++explanations; };
        services.menus.popUp = [this](QMenu &, QPoint) {
            ++menus;
            if (whileMenuIsOpen)
                whileMenuIsOpen();
        };
        parts = std::make_unique<AppParts>(settings, services);
    }

    StateModel &model() { return parts->model; }
    Overlay &overlay() { return parts->overlay; }

    // The display as start-up leaves it: handle and card on screen, at the given place.
    void showAt(Point point)
    {
        overlay().place(point, false);
        overlay().showHandleAndCard();
    }

    TestSettings store;
    AppSettings &settings = store.settings;
    std::vector<Screen> screens{laptop};
    std::optional<Screen> mainScreen = laptop;
    int explanations = 0;
    int menus = 0;
    // Runs while a menu is up, as the menu's own event loop would run other work.
    std::function<void()> whileMenuIsOpen;
    std::unique_ptr<AppParts> parts;
};

// Counts the times a widget is hidden.
class HideCounter : public QObject {
public:
    explicit HideCounter(QWidget *widget) { widget->installEventFilter(this); }
    int hides = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// Lets queued calls and deferred deletions run.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A fold takes 165 ms; waits for its outcome end as soon as it is there, and give up
// only after this long.
constexpr int foldDone = 5000;

} // namespace

TEST(Place, MovesAllThreePanelsAndStoresOnlyWhenAsked)
{
    struct Case {
        const char *what;
        Point requested;
        bool save;
        bool captureUnavailable;
        Point handle, card, click;
        QString stored;
    };
    const Case cases[] = {
        {"the default place, saved",
         defaultHandle,
         true,
         false,
         defaultHandle,
         {1026, 390},
         {1311, 411},
         "{1394, 397}"},
        {"while the game window cannot be read the click panel lies over the note",
         defaultHandle,
         true,
         true,
         defaultHandle,
         {1026, 390},
         {1038, 411},
         "{1394, 397}"},
        {"beyond the top right corner, not saved", {2000, -2000}, false, false, {1412, 32}, {1044, 25}, {1329, 46}, ""},
    };
    for (const Case &c : cases) {
        Stage d;
        Overlay &ctl = d.overlay();
        d.model().setReason(c.captureUnavailable ? ScanReason::CaptureUnavailable : ScanReason::None);
        ctl.place(c.requested, c.save);
        EXPECT_EQ(ctl.origin(), c.handle) << c.what;
        EXPECT_EQ(OverlayProbe(ctl).handlePanel().frameOrigin(), c.handle)
            << c.what << ": " << show(OverlayProbe(ctl).handlePanel().frameOrigin());
        EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), c.card)
            << c.what << ": " << show(OverlayProbe(ctl).cardPanel().frameOrigin());
        EXPECT_EQ(OverlayProbe(ctl).clickPanel().frameOrigin(), c.click)
            << c.what << ": " << show(OverlayProbe(ctl).clickPanel().frameOrigin());
        EXPECT_EQ(ctl.cardOrigin(), c.card) << c.what;
        EXPECT_EQ(ctl.clickOrigin(), c.click) << c.what;
        EXPECT_EQ(d.settings.stored<Setting::HandlePosition>().value_or(QString()), c.stored) << c.what;
        EXPECT_FALSE(OverlayProbe(ctl).handlePanel().isVisible() || OverlayProbe(ctl).cardPanel().isVisible()
                     || OverlayProbe(ctl).clickPanel().isVisible())
            << c.what << ": placing shows nothing";
    }
}

TEST(Place, WithoutAnyScreenNothingMovesAndNothingIsStored)
{
    Stage d;
    Overlay &ctl = d.overlay();
    ctl.place(defaultHandle, true);
    d.screens.clear();
    d.mainScreen.reset();
    d.settings.setText<Setting::HandlePosition>(QStringLiteral("untouched"));
    ctl.place({100, 100}, true);
    EXPECT_EQ(ctl.origin(), defaultHandle);
    EXPECT_EQ(OverlayProbe(ctl).handlePanel().frameOrigin(), defaultHandle);
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), (Point{1026, 390}));
    EXPECT_EQ(d.settings.stored<Setting::HandlePosition>(), QStringLiteral("untouched"));
}

TEST(Place, MovedKeepsTheDisplayOnTheScreensThatRemain)
{
    Stage d;
    Overlay &ctl = d.overlay();
    const Screen wide{{{0, 0}, {2560, 1440}}, {{0, 0}, {2560, 1440}}};
    d.screens = {wide};
    d.mainScreen = wide;
    ctl.place({2400, 1200}, true);
    ASSERT_EQ(ctl.origin(), (Point{2400, 1200}));

    // The big screen goes; the laptop's remains.
    d.screens = {laptop};
    d.mainScreen = laptop;
    ctl.keepOnScreen();
    EXPECT_EQ(ctl.origin(), (Point{1412, 787}));
    EXPECT_EQ(OverlayProbe(ctl).handlePanel().frameOrigin(), (Point{1412, 787}));
    EXPECT_EQ(d.settings.stored<Setting::HandlePosition>(), QStringLiteral("{2400, 1200}")) << "moved stores nothing";
}

// Stepping aside for the game's level display moves the panels, but the place stored is
// still the one the player chose: the next start puts the display back there, and it
// steps aside again only if the game lies there then.
TEST(Place, SteppingAsideForTheLevelDisplayKeepsThePlayersStoredPlace)
{
    // A 1280 × 720 game window 20 points below the top: its 288 × 216 bottom-left corner.
    const Rect levelDisplay{{0, 524}, {288, 216}};
    const Point chosen{400, 600};
    const Point aside{400, 403};
    const QString stored = stringFromPoint(chosen);

    struct Case {
        const char *what;
        // The level display is known before the player drops the display over it.
        bool knownFirst;
    };
    const Case cases[] = {
        {"the game appears under the display", false},
        {"the player drops the display over the game's level display", true},
    };
    for (const Case &c : cases) {
        Stage d;
        Overlay &ctl = d.overlay();
        if (c.knownFirst)
            ctl.keepClearOf(levelDisplay);
        ctl.place(chosen, true);
        ctl.keepClearOf(levelDisplay);
        EXPECT_EQ(ctl.origin(), aside) << c.what << ": " << show(ctl.origin());
        EXPECT_EQ(OverlayProbe(ctl).handlePanel().frameOrigin(), aside) << c.what;
        EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), cardOrigin(aside)) << c.what;
        EXPECT_EQ(d.settings.stored<Setting::HandlePosition>().value_or(QString()).toStdString(), stored.toStdString())
            << c.what;
    }
}

TEST(ClickPanel, LiesWhereTheCardAsksForClicksOrIsWithdrawn)
{
    struct Case {
        const char *what;
        bool captureUnavailable;
        qint64 level;
        bool visible;
        Point fromCard;
        QSize size;
    };
    const Case cases[] = {
        {"no ground and no note: nothing to click", false, 0, false, {}, {}},
        {"game window unreadable, no ground: over the note", true, 0, true, {12, 21}, {300, 34}},
        {"a ground is shown: over the kind badge", false, 275, true, {285, 21}, {66, 34}},
        {"game window unreadable while a ground is known: the note wins", true, 275, true, {12, 21}, {300, 34}},
    };
    for (const Case &c : cases) {
        Stage d;
        Overlay &ctl = d.overlay();
        d.showAt(defaultHandle);
        // Shown before, so that withdrawing is seen.
        d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
        ctl.showClickPanel();
        ASSERT_TRUE(OverlayProbe(ctl).clickPanel().isVisible());

        d.model().setReason(c.captureUnavailable ? ScanReason::CaptureUnavailable : ScanReason::None);
        d.model().setLevel(c.level);
        ctl.showClickPanel();
        EXPECT_EQ(OverlayProbe(ctl).clickPanel().isVisible(), c.visible) << c.what;
        if (!c.visible)
            continue;
        const Point hit = OverlayProbe(ctl).clickPanel().frameOrigin();
        const Point card = OverlayProbe(ctl).cardPanel().frameOrigin();
        EXPECT_EQ((Point{hit.x - card.x, hit.y - card.y}), c.fromCard) << c.what << ": " << show(hit);
        EXPECT_EQ(OverlayProbe(ctl).clickPanel().size(), c.size) << c.what;
        ASSERT_TRUE(OverlayProbe(ctl).clickPanel().widget()) << c.what;
        EXPECT_EQ(OverlayProbe(ctl).clickPanel().widget()->size(), c.size) << c.what << ": the content fills the panel";
    }
}

TEST(ClickPanel, StaysOffWhileHiddenOrFolded)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);

    ctl.toggleHidden();
    ctl.showClickPanel();
    EXPECT_FALSE(OverlayProbe(ctl).clickPanel().isVisible()) << "hidden";

    ctl.toggleHidden();
    ASSERT_TRUE(OverlayProbe(ctl).clickPanel().isVisible());
    d.model().setFolded(true);
    ctl.showClickPanel();
    EXPECT_FALSE(OverlayProbe(ctl).clickPanel().isVisible()) << "folded";
}

TEST(ClickPanel, OneAreaThatClicksAndHovers)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setLevel(275);
    ctl.showClickPanel();
    QWidget *content = OverlayProbe(ctl).clickPanel().widget();
    ASSERT_TRUE(content);
    EXPECT_EQ(content, OverlayProbe(ctl).clickArea());
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();
    EXPECT_EQ(OverlayProbe(ctl).clickPanel().widget(), content) << "the same area, whatever the panel lies over";
    EXPECT_EQ(content->size(), QSize(300, 34)) << "and it fills the panel";
    d.model().setReason(false ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();

    // The fill is white and almost, but not entirely, transparent.
    const QImage fill = content->grab().toImage();
    ASSERT_FALSE(fill.isNull());
    const QColor pixel = fill.pixelColor(fill.width() / 2, fill.height() / 2);
    EXPECT_EQ(pixel.alpha(), 1);
    EXPECT_EQ(pixel.red(), 255);

    // Hovering tints the badge through the model.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(content, &enter);
    EXPECT_TRUE(d.model().hovering());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(content, &leave);
    EXPECT_FALSE(d.model().hovering());

    // A click anywhere on it chooses: the kind menu while a ground is shown ...
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(63, 30));
    EXPECT_EQ(d.menus, 1);
    EXPECT_EQ(d.explanations, 0);
    // ... and the explanation while the game window cannot be read.
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();
    QTest::mouseClick(OverlayProbe(ctl).clickPanel().widget(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(d.explanations, 1);
    EXPECT_EQ(d.menus, 1);

    // A press whose release the withdrawn panel never saw does not click later.
    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(5, 5));
    ctl.toggleHidden();
    ctl.toggleHidden();
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(d.explanations, 1);
}

TEST(ClickPanel, TheAreaOutlivingTheDisplayReachesNothing)
{
    auto d = std::make_unique<Stage>();
    Overlay &ctl = d->overlay();
    d->showAt(defaultHandle);
    d->model().setLevel(275);
    ctl.showClickPanel();
    // Keep the content alive past its display (the panel would take it along).
    QWidget *content = OverlayProbe(ctl).clickPanel().widget();
    content->setParent(nullptr);
    std::unique_ptr<QWidget> kept(content);
    const int menus = d->menus;
    d->parts.reset();
    QTest::mouseClick(kept.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(kept.get(), &leave);
    EXPECT_EQ(d->menus, menus);
}

TEST(Fold, FadesAndSlidesTheCardAwayAndBack)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();
    const Point body = ctl.cardOrigin();

    ctl.fold();
    EXPECT_TRUE(d.model().folded()) << "the chevron flips at once";
    EXPECT_FALSE(OverlayProbe(ctl).clickPanel().isVisible()) << "the click panel goes at once";
    EXPECT_TRUE(OverlayProbe(ctl).cardPanel().isVisible()) << "the card fades out first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OverlayProbe(ctl).cardPanel().isVisible(); }, foldDone));
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().windowOpacity(), 0.0);
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), (Point{body.x + 14, body.y})) << "slid towards the handle";
    EXPECT_TRUE(OverlayProbe(ctl).handlePanel().isVisible());
    EXPECT_EQ(OverlayProbe(ctl).handlePanel().frameOrigin(), ctl.origin()) << "the handle does not move";

    ctl.fold();
    EXPECT_FALSE(d.model().folded());
    EXPECT_TRUE(OverlayProbe(ctl).cardPanel().isVisible()) << "the card comes back at once, still transparent";
    ASSERT_TRUE(QTest::qWaitFor([&] { return OverlayProbe(ctl).clickPanel().isVisible(); }, foldDone))
        << "the unfolding ends with the click panel";
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().windowOpacity(), 1.0);
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), body);
}

TEST(Fold, ASecondFoldBeforeTheFirstEndsDecides)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();
    const Point body = ctl.cardOrigin();
    HideCounter card(&OverlayProbe(ctl).cardPanel());

    ctl.fold();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OverlayProbe(ctl).cardPanel().windowOpacity() < 1.0; }, foldDone))
        << "the first fold is under way";
    ctl.fold();
    // The second fold's completion brings the click panel back; the first one's, stopped
    // earlier, has had its turn before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OverlayProbe(ctl).clickPanel().isVisible(); }, foldDone));
    settle();

    EXPECT_FALSE(d.model().folded());
    EXPECT_TRUE(OverlayProbe(ctl).cardPanel().isVisible());
    EXPECT_EQ(card.hides, 0) << "the first fold's completion withdrew the card";
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().windowOpacity(), 1.0);
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), body);
    EXPECT_TRUE(OverlayProbe(ctl).clickPanel().isVisible()) << "the second completion shows the click panel";
}

TEST(Fold, DraggingDuringAFoldTakesTheCardAlong)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    ctl.fold();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OverlayProbe(ctl).cardPanel().isVisible(); }, foldDone));
    ctl.fold();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OverlayProbe(ctl).cardPanel().windowOpacity() > 0.0; }, foldDone))
        << "the unfolding is under way";
    ctl.place({1000, 300}, true);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return OverlayProbe(ctl).cardPanel().frameOrigin() == Point{632, 293};
        },
        foldDone))
        << "the card ends beside the handle's new place";
    ASSERT_TRUE(QTest::qWaitFor([&] { return OverlayProbe(ctl).cardPanel().windowOpacity() == 1.0; }, foldDone));
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), (Point{632, 293})) << "and stays there";
}

TEST(Toggle, HidesEverythingAndRestoresTheStateItCameFrom)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();

    ctl.toggleHidden();
    EXPECT_TRUE(ctl.isHidden());
    EXPECT_FALSE(OverlayProbe(ctl).handlePanel().isVisible() || OverlayProbe(ctl).cardPanel().isVisible()
                 || OverlayProbe(ctl).clickPanel().isVisible());
    ctl.showClickPanel();
    EXPECT_FALSE(OverlayProbe(ctl).clickPanel().isVisible())
        << "the poll loop cannot bring the click panel back while hidden";

    ctl.toggleHidden();
    EXPECT_FALSE(ctl.isHidden());
    EXPECT_TRUE(OverlayProbe(ctl).handlePanel().isVisible() && OverlayProbe(ctl).cardPanel().isVisible()
                && OverlayProbe(ctl).clickPanel().isVisible());
}

TEST(Toggle, TwiceWhileFoldedBringsBackOnlyTheHandle)
{
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setReason(true ? ScanReason::CaptureUnavailable : ScanReason::None);
    ctl.showClickPanel();
    ctl.fold();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OverlayProbe(ctl).cardPanel().isVisible(); }, foldDone));

    ctl.toggleHidden();
    EXPECT_FALSE(OverlayProbe(ctl).handlePanel().isVisible());
    ctl.toggleHidden();
    EXPECT_TRUE(OverlayProbe(ctl).handlePanel().isVisible());
    EXPECT_FALSE(OverlayProbe(ctl).cardPanel().isVisible()) << "the card stays folded";
    EXPECT_FALSE(OverlayProbe(ctl).clickPanel().isVisible()) << "and the click panel off";
    EXPECT_TRUE(d.model().folded());
}

namespace {

// A stand-in handle panel that counts the mouse events reaching it past the zone.
class Panel : public QWidget {
public:
    Panel() { resize(28, 106); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++presses; }
};

// Sends a mouse event whose own positions point elsewhere than the pointer really is,
// so a zone that trusted them would be caught.
void send(QWidget *to, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, local, QPointF(-1000, -1000), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

// Puts the pointer at a global screen position.
void pointTo(Point p)
{
    QCursor::setPos(platform::ScreenSpace::toQPoint(p));
    ASSERT_EQ(platform::ScreenSpace::pointerLocation(), p);
}

} // namespace

TEST(DragZone, RequestsTheOriginThatKeepsTheGrabbedSpotUnderThePointer)
{
    struct Case {
        const char *what;
        QRect zone; // in the panel, top-left coordinates
        QPointF press; // in the zone
        Point offset; // from the panel's top-left corner
    };
    const Case cases[] = {
        {"a zone over the whole panel, pressed at (10, 86) of the panel",
         QRect(0, 0, 28, 106),
         QPointF(10, 86),
         {10, 86}},
        {"the handle's grip area, pressed in its middle", QRect(0, 32, 28, 40), QPointF(14, 20), {14, 52}},
    };
    for (const Case &c : cases) {
        Panel panel;
        auto *zone = new DragZone(c.zone, &panel);
        std::vector<Point> requested;
        zone->onDrag = [&](Point p) { requested.push_back(p); };

        send(zone, QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(zone->offset, c.offset) << c.what;
        EXPECT_TRUE(requested.empty()) << c.what << ": a press alone requests nothing";

        pointTo({500, 400});
        send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton);
        pointTo({612, 377});
        send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton);
        send(zone, QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton);

        const std::vector<Point> expected{{500 - c.offset.x, 400 - c.offset.y}, {612 - c.offset.x, 377 - c.offset.y}};
        EXPECT_EQ(requested, expected) << c.what;
        EXPECT_EQ(panel.presses, 0) << c.what << ": the zone keeps its mouse events";
        EXPECT_EQ(zone->cursor().shape(), Qt::OpenHandCursor) << c.what;
    }
}

TEST(DragZone, WithoutAPressTheOffsetIsZeroOrTheLastOne)
{
    Panel panel;
    auto *zone = new DragZone(QRect(0, 0, 28, 106), &panel);
    std::vector<Point> requested;
    zone->onDrag = [&](Point p) { requested.push_back(p); };

    EXPECT_EQ(zone->offset, (Point{0, 0}));
    pointTo({500, 400});
    send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested.back(), (Point{500, 400})) << "the pointer itself";

    // Only the left button grabs; another button's press leaves the offset as it was.
    send(zone, QEvent::MouseButtonPress, QPointF(10, 86), Qt::LeftButton, Qt::LeftButton);
    send(zone, QEvent::MouseButtonRelease, QPointF(10, 86), Qt::LeftButton, Qt::NoButton);
    send(zone, QEvent::MouseButtonPress, QPointF(20, 10), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(zone->offset, (Point{10, 86}));
    send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(requested.size(), 1u) << "moving with another button held is not a drag";
    send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested.back(), (Point{490, 314})) << "the previous press's offset";
}

TEST(DragZone, TheHandlesZoneCoversItsGripArea)
{
    Stage d;
    ASSERT_TRUE(OverlayProbe(d.overlay()).dragZone());
    EXPECT_EQ(OverlayProbe(d.overlay()).dragZone()->geometry(), QRect(0, 32, 28, 40));
    EXPECT_EQ(OverlayProbe(d.overlay()).dragZone()->parentWidget(), OverlayProbe(d.overlay()).handleView());
}

TEST(DragZone, WithoutACallbackDraggingChangesNothing)
{
    Panel panel;
    panel.move(40, 50);
    auto *zone = new DragZone(QRect(0, 0, 28, 106), &panel);
    send(zone, QEvent::MouseButtonPress, QPointF(10, 86), Qt::LeftButton, Qt::LeftButton);
    pointTo({500, 400});
    send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.pos(), QPoint(40, 50));
    EXPECT_EQ(zone->offset, (Point{10, 86}));
}

namespace {

// Services for a whole start-up on the laptop's screen: no service endpoint, the wall
// clock, a scan that always reads `reason`, and a poll loop that waits an hour between
// passes.
ControllerServices startupServices(bool canCapture, ScanReason reason)
{
    ControllerServices services;
    services.display.screens = [] { return std::vector<Screen>{laptop}; };
    services.display.mainScreen = [] { return laptop; };
    services.profile.now = [] { return RefreshClock::now(); };
    services.profile.endpoint = [] { return std::optional<QUrl>(); };
    services.menus.canCapture = [canCapture] { return canCapture; };
    services.scan = [reason] { return ScanResult{0, reason}; };
    services.pollPause = std::chrono::hours(1);
    return services;
}

} // namespace

TEST(Startup, DraggingTheGripStoresEveryStepAndLettingGoNothing)
{
    ControllerServices services = startupServices(true, ScanReason::WaitingForWindow);
    TestSettings store;
    store.settings.setText<Setting::HandlePosition>(QStringLiteral("{100, 200}"));
    Controller controller(store.settings, std::move(services));
    controller.start();
    ASSERT_TRUE(controller.overlay());
    Overlay &ctl = *controller.overlay();

    EXPECT_TRUE(OverlayProbe(ctl).handlePanel().isVisible());
    EXPECT_TRUE(OverlayProbe(ctl).cardPanel().isVisible());
    EXPECT_EQ(ctl.origin(), (Point{368, 200})) << "the stored place, kept on the screen";
    EXPECT_EQ(store.settings.stored<Setting::HandlePosition>(), QStringLiteral("{100, 200}"))
        << "start-up stores nothing";

    DragZone *zone = OverlayProbe(ctl).dragZone();
    ASSERT_TRUE(zone);
    // Grab the grip area 14 points from the handle's left and 52 from its top.
    send(zone, QEvent::MouseButtonPress, QPointF(14, 20), Qt::LeftButton, Qt::LeftButton);
    const Point steps[] = {{700, 500}, {720, 510}, {2000, 300}};
    const QString stored[]
        = {QStringLiteral("{686, 448}"), QStringLiteral("{706, 458}"), QStringLiteral("{1412, 248}")};
    for (int i = 0; i < 3; ++i) {
        pointTo(steps[i]);
        send(zone, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(store.settings.stored<Setting::HandlePosition>(), stored[i]) << "step " << i;
    }
    EXPECT_EQ(OverlayProbe(ctl).handlePanel().frameOrigin(), (Point{1412, 248}));
    EXPECT_EQ(OverlayProbe(ctl).cardPanel().frameOrigin(), (Point{1044, 241}));

    store.settings.setText<Setting::HandlePosition>(QStringLiteral("after the last step"));
    send(zone, QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(store.settings.stored<Setting::HandlePosition>(), QStringLiteral("after the last step"));
    controller.shutDown();
}

// The kind of ground the player chose last is the one shown from the start.
TEST(Startup, TheKindStartsAsLastChosen)
{
    for (const bool easy : {true, false}) {
        TestSettings store;
        store.settings.set<Setting::Terrain>(easy);
        Controller controller(store.settings, startupServices(true, ScanReason::WaitingForWindow));
        controller.start();
        ASSERT_TRUE(controller.model());
        EXPECT_EQ(controller.model()->kind(), kindOf(easy));
        controller.shutDown();
    }
}

TEST(Startup, TheDisplayReachesTheMenusAndThePollLoopReachesTheDisplay)
{
    int menus = 0;
    int explanations = 0;
    ControllerServices services = startupServices(false, ScanReason::CaptureUnavailable);
    services.menus.explainCapture = [&explanations] { ++explanations; };
    services.menus.popUp = [&menus](QMenu &, QPoint) { ++menus; };
    TestSettings store;
    Controller controller(store.settings, std::move(services));
    controller.start();
    ASSERT_TRUE(controller.overlay());
    Overlay &overlay = *controller.overlay();

    // The first pass finds the game window unreadable and lays the click panel over the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.clickPanelShown(); }, 10000));
    EXPECT_TRUE(controller.model()->captureUnavailable());
    QTest::mouseClick(OverlayProbe(overlay).clickArea(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(explanations, 1);

    OverlayProbe(overlay).handleView()->settingsButton()->click();
    EXPECT_EQ(menus, 1);
    controller.shutDown();
}

TEST(ClickPanel, APollPassDuringItsMenuLeavesTheClickedAreaAlive)
{
    // The kind menu runs its own event loop, in which poll passes go on; one that lays the
    // click panel anew must not dispose of the area whose release handler is still running.
    Stage d;
    Overlay &ctl = d.overlay();
    d.showAt(defaultHandle);
    d.model().setLevel(275);
    ctl.showClickPanel();
    QPointer<QWidget> clicked = OverlayProbe(ctl).clickPanel().widget();
    ASSERT_TRUE(clicked);
    bool aliveAfterPass = false;
    d.whileMenuIsOpen = [&] {
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] {
            d.parts->tracker.apply(ScanResult{0, ScanReason::CaptureUnavailable});
            QTimer::singleShot(0, &nested, &QEventLoop::quit);
        });
        nested.exec();
        aliveAfterPass = bool(clicked);
    };
    QTest::mouseClick(clicked.data(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(d.menus, 1);
    EXPECT_TRUE(aliveAfterPass) << "the area was deleted while its handler ran";
    EXPECT_TRUE(ctl.clickPanelShown()) << "the pass laid the panel over the note";
    EXPECT_EQ(OverlayProbe(ctl).clickPanel().widget(), clicked.data());
}

TEST(Startup, AStoredPlaceThatIsNoPlaceStartsAtTheDefaultPlace)
{
    for (const QString &text : {QStringLiteral("{nan, nan}"), QStringLiteral("hello"), QStringLiteral("{12}"),
                                QStringLiteral("{1e999, 5}"), QString()}) {
        ControllerServices services = startupServices(true, ScanReason::WaitingForWindow);
        TestSettings store;
        store.settings.setText<Setting::HandlePosition>(text);
        Controller controller(store.settings, std::move(services));
        controller.start();
        ASSERT_TRUE(controller.overlay());
        const Point origin = controller.overlay()->origin();
        EXPECT_EQ(origin, startPoint(laptop.available)) << text.toStdString() << ": " << show(origin);
        EXPECT_EQ(store.settings.stored<Setting::HandlePosition>(), text) << "start-up stores nothing";
        controller.shutDown();
    }
}

TEST(Startup, AnEarlierStoredPlaceIsConvertedOnceAndOutlastsAChangeOfPrimaryScreen)
{
    // A taller monitor right of the laptop, tops aligned.
    const Screen monitor{{{1440, 0}, {1920, 1080}}, {{1440, 0}, {1920, 1080}}};
    const auto startOn = [&](const Screen &primary) {
        ControllerServices services = startupServices(true, ScanReason::WaitingForWindow);
        services.display.screens = [=] { return std::vector<Screen>{laptop, monitor}; };
        services.display.mainScreen = [=] { return primary; };
        return services;
    };

    // An earlier version stored the handle's bottom-left corner 200 up from the bottom of
    // the 900-high primary screen, and showed the handle 900 - 200 - 106 = 594 from the top.
    TestSettings store;
    store.settings.setText<Setting::Grip>(QStringLiteral("{400, 200}"));
    {
        Controller controller(store.settings, startOn(laptop));
        controller.start();
        ASSERT_TRUE(controller.overlay());
        EXPECT_EQ(controller.overlay()->origin(), (Point{400, 594}));
        EXPECT_EQ(OverlayProbe(*controller.overlay()).handlePanel().frameOrigin(), (Point{400, 594}))
            << "the same spot on screen";
        EXPECT_EQ(store.settings.stored<Setting::HandlePosition>(), QStringLiteral("{400, 594}"))
            << "rewritten in the current form";
        EXPECT_FALSE(store.settings.has<Setting::Grip>()) << "the earlier form is gone";
        controller.shutDown();
    }

    // The monitor, 1080 high, is the primary screen now; an earlier version run in between
    // left its own form behind again. Neither moves the display nor is converted again.
    store.settings.setText<Setting::Grip>(QStringLiteral("{400, 200}"));
    {
        Controller controller(store.settings, startOn(monitor));
        controller.start();
        ASSERT_TRUE(controller.overlay());
        EXPECT_EQ(controller.overlay()->origin(), (Point{400, 594}));
        EXPECT_EQ(OverlayProbe(*controller.overlay()).handlePanel().frameOrigin(), (Point{400, 594}));
        EXPECT_EQ(store.settings.stored<Setting::HandlePosition>(), QStringLiteral("{400, 594}"));
        controller.shutDown();
    }
}

TEST(Startup, AStoredPlaceOnAScreenBesideThePrimaryOneStaysThere)
{
    // A monitor left of the laptop, so at negative x, and the place stored on it: a change
    // of primary screen (here to the monitor) leaves it where it was.
    const Screen monitor{{{-1920, -180}, {1920, 1080}}, {{-1920, -180}, {1920, 1040}}};
    for (const Screen &primary : {laptop, monitor}) {
        ControllerServices services = startupServices(true, ScanReason::WaitingForWindow);
        services.display.screens = [=] { return std::vector<Screen>{laptop, monitor}; };
        services.display.mainScreen = [=] { return primary; };
        TestSettings store;
        store.settings.setText<Setting::HandlePosition>(QStringLiteral("{-600, 300}"));
        Controller controller(store.settings, std::move(services));
        controller.start();
        ASSERT_TRUE(controller.overlay());
        EXPECT_EQ(OverlayProbe(*controller.overlay()).handlePanel().frameOrigin(), (Point{-600, 300}))
            << "primary " << show(primary.geometry.origin);
        controller.shutDown();
    }
}
