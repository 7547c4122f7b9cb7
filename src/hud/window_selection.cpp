#include "hud/window_selection.h"

#include <cmath>
#include <limits>

using platform::normalLayer;
using platform::WindowInfo;

namespace HUD {

QString normalizedName(const QString &text)
{
    QString name = text.toLower();
    name.remove(QChar(u' '));
    return name;
}

bool isGameName(const QString &text)
{
    const QString name = normalizedName(text);
    return name == u"maplestory" || name == u"maplestory.exe" || name == u"메이플스토리";
}

bool isGameApplicationId(const QString &applicationId)
{
    return applicationId.toLower().endsWith(u".maplestory");
}

bool isGameWindow(const WindowInfo &window)
{
    if (window.layer != normalLayer)
        return false;
    // Written so that a side that is not a number fails.
    if (!(window.frame.width() >= minimumWidth) || !(window.frame.height() >= minimumHeight))
        return false;
    if (!window.hasOwner)
        return false;
    return isGameName(window.applicationName) || isGameName(window.title) || isGameApplicationId(window.applicationId);
}

std::vector<WindowInfo> gameWindows(const std::vector<WindowInfo> &windows)
{
    std::vector<WindowInfo> games;
    for (const WindowInfo &window : windows) {
        if (isGameWindow(window))
            games.push_back(window);
    }
    return games;
}

namespace {

std::optional<int> wholePixels(double points, double scale)
{
    const double pixels = std::trunc(points * scale);
    if (!(pixels >= 1.0) || pixels > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(pixels);
}

} // namespace

std::optional<QSize> pixelSize(const WindowInfo &window)
{
    const auto width = wholePixels(window.frame.width(), window.pixelScale);
    const auto height = wholePixels(window.frame.height(), window.pixelScale);
    if (!width || !height)
        return std::nullopt;
    return QSize(*width, *height);
}

QRect levelCorner(QSize pixels)
{
    const int width = std::min(pixels.width(), levelCornerWidth);
    const int height = std::min(pixels.height(), levelCornerHeight);
    return QRect(0, pixels.height() - height, width, height);
}

ScanResult reading(qint64 level)
{
    if (level != 0)
        return {level, ScanReason::None};
    return {0, ScanReason::ReadingLevel};
}

} // namespace HUD
