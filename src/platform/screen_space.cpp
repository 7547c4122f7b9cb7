#include "platform/screen_space.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace platform {

namespace ScreenSpace {

QPoint toQPoint(Point point)
{
    return QPoint(int(std::lround(point.x)), int(std::lround(point.y)));
}

Rect fromQRectF(const QRectF &rect)
{
    return Rect{{rect.x(), rect.y()}, {rect.width(), rect.height()}};
}

namespace {
Screen convert(const QScreen *screen)
{
    return Screen{fromQRectF(QRectF(screen->geometry())), fromQRectF(QRectF(screen->availableGeometry()))};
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
    return Point{double(p.x()), double(p.y())};
}

} // namespace ScreenSpace

} // namespace platform
