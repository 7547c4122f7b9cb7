// Placement of the three panels, the click panel, folding, hiding and the hotkey.

#include "controller.h"

#include "app_settings.h"
#include "floating.h"
#include "placement.h"
#include "settings_keys.h"
#include "state_model.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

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

// The click panel's content: a nearly invisible fill over its whole rectangle that takes
// single clicks and reports the pointer entering and leaving.
class ClickArea : public QWidget {
public:
    ClickArea(std::function<void()> click, std::function<void(bool)> hover)
        : click_(std::move(click))
        , hover_(std::move(hover))
    {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.004f));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        pressed_ = event->button() == Qt::LeftButton;
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        const bool clicked = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        if (clicked && click_)
            click_();
    }

    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        if (hover_)
            hover_(true);
    }

    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        if (hover_)
            hover_(false);
    }

private:
    std::function<void()> click_;
    std::function<void(bool)> hover_;
    bool pressed_ = false;
};

} // namespace

Point Controller::bodyOrigin() const
{
    return cardOrigin(origin);
}

Point Controller::hitOrigin() const
{
    return clickOrigin(origin, model && model->permission());
}

void Controller::place(Point point, bool save)
{
    const std::vector<Screen> all = services.screens ? services.screens() : std::vector<Screen>();
    const std::optional<Screen> main = services.mainScreen ? services.mainScreen() : std::nullopt;
    const std::optional<Point> kept = clampOrigin(point, all, main);
    if (!kept)
        return;

    origin = *kept;
    grip->setFrameOrigin(origin);
    const Point body = bodyOrigin();
    panel->setFrameOrigin(body);
    hit->setFrameOrigin(hitOrigin());

    // A fold under way slides the card to where the handle now is.
    if (foldSlide_)
        foldSlide_->setEndValue(QPointF(body.x + (foldTarget_ ? foldSlide : 0), body.y));

    if (save)
        AppSettings::setString(SettingsKeys::grip, stringFromPoint(origin));
}

void Controller::moved()
{
    place(origin, false);
}

void Controller::showHit()
{
    if (hidden || !model || model->folded()) {
        hit->hide();
        return;
    }
    const bool permission = model->permission();
    if (!permission && !model->spot()) {
        hit->hide();
        return;
    }

    hit->setFrame(hitOrigin(), clickSize(permission));

    const QPointer<Controller> self(this);
    hit->setWidget(new ClickArea(
        [self] {
            if (self)
                self->choose();
        },
        [self](bool inside) {
            if (self && self->model)
                self->model->setHovering(inside);
        }));
    hit->showAndRaise();
    // The card lets every click through, so the click panel takes them just as well from
    // under it; kept there, its fill stays unseen even where no compositor blends it
    // (without one, a nearly transparent window shows as a dark patch).
    if (panel->isVisible())
        panel->raiseUnderPopup();
}

void Controller::fold()
{
    if (!model)
        return;
    const bool folded = !model->folded();
    model->setFolded(folded);
    hit->hide();
    if (!folded)
        panel->showAndRaise();

    // A fold still under way ends here, where it stands; its completion finds the model
    // changed and leaves everything to this one.
    if (foldAnimation_ && foldAnimation_->state() == QAbstractAnimation::Running) {
        foldAnimation_->stop();
        finishFold(foldTarget_);
    }

    const Point body = bodyOrigin();
    auto *group = new QParallelAnimationGroup(panel.get());
    auto *fade = new QPropertyAnimation(panel.get(), "windowOpacity", group);
    fade->setDuration(foldMilliseconds);
    fade->setEasingCurve(easeOut());
    fade->setEndValue(folded ? 0.0 : 1.0);
    auto *slide = new QPropertyAnimation(panel.get(), "frameOrigin", group);
    slide->setDuration(foldMilliseconds);
    slide->setEasingCurve(easeOut());
    slide->setEndValue(QPointF(body.x + (folded ? foldSlide : 0), body.y));

    foldAnimation_ = group;
    foldSlide_ = slide;
    foldTarget_ = folded;
    QObject::connect(group, &QAbstractAnimation::finished, this, [this, folded] { finishFold(folded); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void Controller::finishFold(bool folded)
{
    const QPointer<Controller> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, folded] {
            // Only the fold whose outcome still stands completes.
            if (!self || !self->model || self->model->folded() != folded)
                return;
            if (folded)
                self->panel->hide();
            else
                self->showHit();
        },
        Qt::QueuedConnection);
}

void Controller::toggle()
{
    hidden = !hidden;
    if (hidden) {
        grip->hide();
        panel->hide();
        hit->hide();
        return;
    }
    grip->showAndRaise();
    if (!model || !model->folded()) {
        panel->showAndRaise();
        showHit();
    }
}

void Controller::quit()
{
    QCoreApplication::quit();
}

void Controller::registerHotkey()
{
    // The desktop backend grabs the key where its desktop allows (nothing offscreen).
    const QPointer<Controller> self(this);
    hot = services.backend->grabHotkey(Hotkey::keyF8, Hotkey::control, [self] {
        if (self)
            self->toggle();
    });
}
