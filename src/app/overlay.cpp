#include "app/overlay.h"

#include "app/placement.h"
#include "platform/app_settings.h"
#include "platform/desktop_backend.h"
#include "ui/card.h"
#include "ui/card_view.h"
#include "ui/click_area.h"
#include "ui/drag_zone.h"
#include "ui/floating.h"
#include "ui/handle.h"
#include "ui/handle_view.h"
#include "ui/popup_style.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>

using platform::AppSettings;
using platform::Point;
using platform::Rect;
using platform::Screen;
namespace Setting = platform::Setting;

namespace {

// Folding slides the card this far towards the handle while it fades out.
constexpr double foldSlide = 14;
constexpr int foldMilliseconds = 165;

// Ease-out: a cubic Bézier from (0, 0) through the control points (0, 0) and (0.58, 1)
// to (1, 1), as in CSS's ease-out.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// The settings menu opens 33 points below the handle's top edge, just under the gear.
constexpr int settingsMenuTop = 33;

// The global point at (x, y) from the top-left corner of a panel's content.
QPoint contentPoint(const Floating &floating, int x, int y)
{
    const QWidget *view = floating.widget();
    if (!view)
        view = &floating;
    return view->mapToGlobal(QPoint(x, y));
}

// The services with a backend: the null one where none was given.
OverlayServices withBackend(OverlayServices services)
{
    if (!services.backend)
        services.backend = platform::DesktopBackend::null();
    return services;
}

} // namespace

Overlay::Overlay(StateModel &model, AppSettings &settings, OverlayServices services, QObject *parent)
    : QObject(parent)
    , model_(model)
    , settings_(settings)
    , services_(withBackend(std::move(services)))
    , handlePanel_(
          std::make_unique<Floating>(services_.backend, int(handlePanelSize.width), int(handlePanelSize.height)))
    , cardPanel_(std::make_unique<Floating>(services_.backend, int(cardPanelSize.width), int(cardPanelSize.height)))
    , clickPanel_(
          std::make_unique<Floating>(services_.backend, int(clickSize(false).width), int(clickSize(false).height)))
    , visibility_(settings_.get<Setting::HideWithGame>())
{
    // The card lets every click fall through to the game; the click panel takes the
    // clicks meant for it.
    cardPanel_->setTransparentForInput(true);
    cardView_ = new CardView(model_);
    cardPanel_->setWidget(cardView_);

    // The handle's buttons reach this display only while it exists.
    const QPointer<Overlay> self(this);
    handleView_ = new HandleView(
        model_,
        [self] {
            if (self)
                emit self->settingsRequested();
        },
        [self] {
            if (self)
                self->fold();
        });
    handlePanel_->setWidget(handleView_);
    // The panel never becomes the active window; its tooltips show all the same.
    handlePanel_->setAttribute(Qt::WA_AlwaysShowToolTips);

    // The drag zone covers the handle's grip area.
    dragZone_ = new DragZone(Handle::gripArea().toRect(), handleView_);
    dragZone_->setToolTip(Texts::gripLabel());
    dragZone_->onDrag = [self](Point point) {
        if (self)
            self->place(point, true);
    };

    // One click area for the panel's whole life: a click's handler may open a menu whose
    // event loop runs poll passes, and those must not dispose of the area under it.
    clickArea_ = new ClickArea;
    clickPanel_->setWidget(clickArea_);
    QObject::connect(clickArea_, &ClickArea::clicked, this, &Overlay::clickPanelClicked);
    QObject::connect(clickArea_, &ClickArea::hovered, this, [this](bool inside) { model_.setHovering(inside); });
    // Resting on the badge shows the card's tooltip: where else to hunt when the map is
    // crowded. In the card's dark style, although the panel is never active.
    clickArea_->setStyleSheet(PopupStyle::sheet());
    clickPanel_->setAttribute(Qt::WA_AlwaysShowToolTips);
    QObject::connect(&model_, &StateModel::changed, clickArea_, [this] {
        const QString tip = Card(model_).tooltip();
        if (clickArea_->toolTip() != tip)
            clickArea_->setToolTip(tip);
    });
}

Overlay::~Overlay() = default;

QPoint Overlay::settingsMenuPosition() const
{
    return contentPoint(*handlePanel_, 0, settingsMenuTop);
}

QPoint Overlay::kindMenuPosition() const
{
    return contentPoint(*clickPanel_, 0, clickPanel_->height());
}

QImage Overlay::cardSnapshot() const
{
    return cardView_->snapshot();
}

Point Overlay::cardOrigin() const
{
    return ::cardOrigin(origin_);
}

Point Overlay::clickOrigin() const
{
    return ::clickOrigin(origin_, model_.captureUnavailable());
}

void Overlay::place(Point point, bool save)
{
    const std::vector<Screen> all = services_.screens ? services_.screens() : std::vector<Screen>();
    const std::optional<Screen> main = services_.mainScreen ? services_.mainScreen() : std::nullopt;
    const std::optional<Point> asked = clampOrigin(point, all, main);
    if (!asked)
        return;
    Point kept = *asked;
    if (keepClear_) {
        // Where no place is clear of the level display, the place asked for stands.
        if (const std::optional<Point> clear = clearOf(kept, *keepClear_, all, main))
            kept = *clear;
    }

    origin_ = kept;
    handlePanel_->setFrameOrigin(origin_);
    const Point card = cardOrigin();
    cardPanel_->setFrameOrigin(card);
    clickPanel_->setFrameOrigin(clickOrigin());

    // A fold under way slides the card to where the handle now is.
    if (foldSlide_)
        foldSlide_->setEndValue(QPointF(card.x + (foldTarget_ ? foldSlide : 0), card.y));

    // What is stored is where the player put the display: stepping aside for the level
    // display lasts only as long as the game lies where it does now.
    if (save)
        settings_.set<Setting::HandlePosition>(stringFromPoint(*asked));
}

void Overlay::keepClearOf(const Rect &area)
{
    if (keepClear_ == area)
        return;
    keepClear_ = area;
    const std::vector<Screen> all = services_.screens ? services_.screens() : std::vector<Screen>();
    const std::optional<Screen> main = services_.mainScreen ? services_.mainScreen() : std::nullopt;
    const std::optional<Point> clear = clearOf(origin_, area, all, main);
    if (clear && !(*clear == origin_))
        place(*clear, false);
}

void Overlay::keepOnScreen()
{
    place(origin_, false);
}

void Overlay::placeAtStart()
{
    const std::optional<Screen> main = services_.mainScreen ? services_.mainScreen() : std::nullopt;
    const std::vector<Screen> all = services_.screens ? services_.screens() : std::vector<Screen>();
    // The first-launch place is on the primary screen. Qt names one whenever it has any
    // screen, so the first screen listed stands in only for a list caught between two
    // changes; with no screen at all nothing is placed.
    const std::optional<Screen> home = main ? main : all.empty() ? std::nullopt : std::optional<Screen>(all.front());
    // A stored text that holds no place counts as nothing stored. A place stored by an
    // earlier version is rewritten in the current form, once.
    const StoredPlace stored
        = readStoredPlace(settings_.stored<Setting::HandlePosition>(), settings_.stored<Setting::Grip>(),
                          main ? std::optional<double>(main->geometry.size.height) : std::nullopt);
    if (stored.rewrite) {
        settings_.set<Setting::HandlePosition>(*stored.rewrite);
        settings_.remove<Setting::Grip>();
    }
    if (stored.place)
        place(*stored.place, false);
    else if (home)
        place(startPoint(home->available), false);
}

void Overlay::showHandleAndCard()
{
    handlePanel_->showAndRaise();
    cardPanel_->showAndRaise();
}

bool Overlay::clickPanelShown() const
{
    return clickPanel_->isVisible();
}

void Overlay::showClickPanel()
{
    const bool unavailable = model_.captureUnavailable();
    if (!visibility_.visible() || model_.folded() || (!unavailable && !model_.advice())) {
        clickPanel_->hide();
        return;
    }

    clickPanel_->setFrame(clickOrigin(), clickSize(unavailable));
    clickPanel_->showAndRaise();
    // The card lets every click through, so the click panel takes them just as well from
    // under it; kept there, its fill stays unseen even where no compositor blends it
    // (without one, a nearly transparent window shows as a dark patch).
    if (cardPanel_->isVisible())
        cardPanel_->raiseUnderPopup();
}

void Overlay::fold()
{
    const bool folded = !model_.folded();
    model_.setFolded(folded);
    clickPanel_->hide();
    if (!folded)
        cardPanel_->showAndRaise();

    // A fold still under way ends here, where it stands; its completion finds the model
    // changed and leaves everything to this one.
    if (foldAnimation_ && foldAnimation_->state() == QAbstractAnimation::Running) {
        foldAnimation_->stop();
        finishFold(foldTarget_);
    }

    const Point card = cardOrigin();
    auto *group = new QParallelAnimationGroup(cardPanel_.get());
    auto *fade = new QPropertyAnimation(cardPanel_.get(), "windowOpacity", group);
    fade->setDuration(foldMilliseconds);
    fade->setEasingCurve(easeOut());
    fade->setEndValue(folded ? 0.0 : 1.0);
    auto *slide = new QPropertyAnimation(cardPanel_.get(), "frameOrigin", group);
    slide->setDuration(foldMilliseconds);
    slide->setEasingCurve(easeOut());
    slide->setEndValue(QPointF(card.x + (folded ? foldSlide : 0), card.y));

    foldAnimation_ = group;
    foldSlide_ = slide;
    foldTarget_ = folded;
    QObject::connect(group, &QAbstractAnimation::finished, this, [this, folded] { finishFold(folded); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void Overlay::finishFold(bool folded)
{
    QMetaObject::invokeMethod(
        this,
        [this, folded] {
            // Only the fold whose outcome still stands completes.
            if (model_.folded() != folded)
                return;
            if (folded)
                cardPanel_->hide();
            else
                showClickPanel();
        },
        Qt::QueuedConnection);
}

template <typename Change> void Overlay::changeVisibility(Change change)
{
    const bool was = visibility_.visible();
    change(visibility_);
    const bool now = visibility_.visible();
    if (now == was)
        return;
    if (!now) {
        handlePanel_->hide();
        cardPanel_->hide();
        clickPanel_->hide();
        return;
    }
    handlePanel_->showAndRaise();
    if (!model_.folded()) {
        cardPanel_->showAndRaise();
        showClickPanel();
    }
}

void Overlay::toggleHidden()
{
    changeVisibility([](DisplayVisibility &visibility) { visibility.toggle(); });
}

void Overlay::setHideWithGame(bool on)
{
    settings_.set<Setting::HideWithGame>(on);
    changeVisibility([on](DisplayVisibility &visibility) { visibility.setHideWithGame(on); });
}

void Overlay::setGameAway(bool away)
{
    changeVisibility([away](DisplayVisibility &visibility) { visibility.setGameAway(away); });
}

void Overlay::showDisplay()
{
    if (!visibility_.visible()) {
        changeVisibility([](DisplayVisibility &visibility) { visibility.show(); });
        return;
    }
    handlePanel_->showAndRaise();
    if (!model_.folded()) {
        cardPanel_->showAndRaise();
        showClickPanel();
    }
}

void Overlay::watchScreens()
{
    auto watch = [this](QScreen *screen) {
        if (!screen)
            return;
        QObject::connect(screen, &QScreen::geometryChanged, this, &Overlay::keepOnScreen);
        QObject::connect(screen, &QScreen::availableGeometryChanged, this, &Overlay::keepOnScreen);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!gui)
        return;
    QObject::connect(gui, &QGuiApplication::screenAdded, this, [this, watch](QScreen *screen) {
        watch(screen);
        keepOnScreen();
    });
    QObject::connect(gui, &QGuiApplication::screenRemoved, this, &Overlay::keepOnScreen, Qt::QueuedConnection);
    QObject::connect(gui, &QGuiApplication::primaryScreenChanged, this, &Overlay::keepOnScreen);
}
