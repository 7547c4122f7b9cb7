#include "ui/floating.h"

#include "platform/desktop_backend.h"
#include "platform/screen_space.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QImage>
#include <QRegion>
#include <QWindow>

#include <cmath>

using platform::DesktopBackend;
using platform::Point;
using platform::Size;

namespace {

// Tool windows that bypass the window manager (override-redirect). A managed window
// cannot do what the panels need under every window manager: openbox, for one, frames
// the window and its frame takes the clicks that should fall through the card, and it
// stacks an active full-screen window above even "always on top" windows. An unmanaged
// window is never framed, focused, listed in a taskbar or pager, offered in window
// cycling or hidden when the desktop changes, and it stays above managed windows,
// full-screen ones included. The focus flags keep Qt itself from ever activating it.
constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
    | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint;

// The part of an image that is not fully transparent.
QRegion drawnRegion(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage mask(argb.size(), QImage::Format_MonoLSB);
    mask.setColorCount(2);
    mask.setColor(0, qRgb(255, 255, 255)); // 0: outside
    mask.setColor(1, qRgb(0, 0, 0)); // 1: inside
    mask.fill(0);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                mask.setPixel(x, y, 1);
        }
    }
    return QRegion(QBitmap::fromImage(mask));
}

} // namespace

Floating::Floating(std::shared_ptr<DesktopBackend> desktop, int width, int height)
    : QWidget(nullptr, panelFlags)
    , desktop_(desktop ? std::move(desktop) : std::shared_ptr<DesktopBackend>(DesktopBackend::null()))
{
    // Showing never activates the window (with a user time of 0 on X11), and neither does
    // a click: Qt activates a clicked window only when it accepts the focus. The
    // translucent background asks for a visual with alpha.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    resize(width, height);
    // The window exists from the start (not on first showing), so its hints can be set.
    winId();
    desktop_->setPanelHints(windowHandle(), false);
}

Floating::~Floating() = default;

void Floating::setTransparentForInput(bool transparent)
{
    if (isTransparentForInput() == transparent)
        return;
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowTransparentForInput, transparent);
    // Tell the window directly: QWidget::setWindowFlags would recreate and hide it.
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle())
        window->setFlags(flags);
    // The flag change makes Qt rewrite the window type; restore ours.
    desktop_->setPanelHints(windowHandle(), transparent);
}

bool Floating::isTransparentForInput() const
{
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void Floating::setWidget(QWidget *view)
{
    if (view == content_)
        return;
    if (QWidget *old = content_) {
        old->hide();
        old->deleteLater();
    }
    content_ = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

QWidget *Floating::widget() const
{
    return content_;
}

void Floating::showAndRaise()
{
    updateShape();
    show();
    raiseUnderPopup();
}

void Floating::raiseUnderPopup()
{
    raise();
    if (QWidget *popup = QApplication::activePopupWidget(); popup && popup != this && popup->isVisible())
        popup->raise();
}

void Floating::setFrameOrigin(Point origin)
{
    move(platform::ScreenSpace::toQPoint(origin));
}

Point Floating::frameOrigin() const
{
    return Point{double(x()), double(y())};
}

void Floating::setFrame(Point origin, Size size)
{
    const QSize pixels(int(std::lround(size.width)), int(std::lround(size.height)));
    setGeometry(QRect(platform::ScreenSpace::toQPoint(origin), pixels));
}

QPointF Floating::frameOriginF() const
{
    return QPointF(pos());
}

void Floating::setFrameOriginF(QPointF origin)
{
    setFrameOrigin(Point{origin.x(), origin.y()});
}

void Floating::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}

bool Floating::event(QEvent *event)
{
    // A panel is withdrawn, never closed: a close request from the window system (a
    // window manager's close button or shortcut, say) is refused, so the program goes on
    // with all three panels. Closing at quit, which the program asks for itself, passes.
    if (event->type() == QEvent::Close && event->spontaneous()) {
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void Floating::updateShape()
{
    // A content that draws on every pixel, however faintly, keeps the whole rectangle.
    if (!content_ || !desktop_->needsShapeMask(windowHandle())) {
        clearMask();
        return;
    }
    const QImage drawn = content_->grab().toImage();
    const QRegion region = drawnRegion(drawn.scaled(size()));
    if (region == QRegion(rect()))
        clearMask();
    else
        setMask(region);
}
