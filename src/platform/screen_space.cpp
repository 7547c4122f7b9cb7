#include "screen_space.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ScreenSpace {

double primaryHeight()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0.0;
}

Rect fromWindowSystem(const QRectF &rect)
{
    const double top = primaryHeight() - (rect.y() + rect.height());
    return Rect{{rect.x(), top}, {rect.width(), rect.height()}};
}

namespace {
Screen convert(const QScreen *screen)
{
    return Screen{fromWindowSystem(QRectF(screen->geometry())), fromWindowSystem(QRectF(screen->availableGeometry()))};
}
} // namespace

std::vector<Screen> screens()
{
    std::vector<Screen> result;
    for (const QScreen *screen : QGuiApplication::screens())
        result.push_back(convert(screen));
    return result;
}

std::optional<Screen> mainScreen()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return std::nullopt;
    return convert(primary);
}

Point pointerLocation()
{
    const QPoint p = QCursor::pos();
    return Point{double(p.x()), primaryHeight() - p.y()};
}

QPoint toWindowSystem(Point origin, double height)
{
    return QPoint(int(std::lround(origin.x)), int(std::lround(primaryHeight() - (origin.y + height))));
}

Point fromWindowSystem(QPointF topLeft, double height)
{
    return Point{topLeft.x(), primaryHeight() - (topLeft.y() + height)};
}

} // namespace ScreenSpace
