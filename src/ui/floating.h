#pragma once

#include "platform/geometry.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace platform {
class DesktopBackend;
} // namespace platform

// A borderless panel of the display: floats above ordinary windows (full-screen ones
// too), appears on every desktop, stays out of the taskbar, the pager and window
// cycling, never takes the keyboard focus or activates the program, casts no shadow and
// draws nothing but its content view over a transparent background. Panels are
// withdrawn, never closed. Where Qt's window flags do not reach (window-system hints,
// the input region, the shape without a compositor) the desktop backend does the rest.
//
// Positions are in Qt's global screen coordinates; a panel's origin is its top-left corner.
class Floating : public QWidget {
    Q_OBJECT
    // The origin, for animations (rounded to whole pixels when set).
    Q_PROPERTY(QPointF frameOrigin READ frameOriginF WRITE setFrameOriginF)

public:
    Floating(std::shared_ptr<platform::DesktopBackend> desktop, int width, int height);
    ~Floating() override;

    // While true, every mouse event falls through to whatever lies beneath.
    void setTransparentForInput(bool transparent);
    bool isTransparentForInput() const;

    // Takes ownership of view, fills the panel with it and disposes of the previous one.
    // The old view is deleted once control returns to the event loop, so this may be
    // called from inside one of the old view's own event handlers.
    void setWidget(QWidget *view);
    QWidget *widget() const;

    // Shows the panel and raises it above other windows, without activating the program
    // (the panel is hidden with QWidget::hide()).
    void showAndRaise();
    // Puts the panel at the top of the stack of the program's own unmanaged windows, but
    // under an open pop-up menu: unmanaged windows have no levels, so the latest raised
    // wins, and a panel raised while a menu is open would otherwise cover it.
    void raiseUnderPopup();
    void setFrameOrigin(platform::Point origin);
    platform::Point frameOrigin() const;
    // Moves and resizes in one step.
    void setFrame(platform::Point origin, platform::Size size);

    QPointF frameOriginF() const;
    void setFrameOriginF(QPointF origin);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Cuts the fully transparent parts of the content out of the window where nothing
    // blends them with what lies beneath.
    void updateShape();

    std::shared_ptr<platform::DesktopBackend> desktop_;
    QPointer<QWidget> content_;
};
