#pragma once

#include "hud/scan.h"
#include "platform/window_source.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// Which window is the game, where its level display is, and what a reading means:
// the pure part of a scan.
namespace HUD {

// The smallest game window, in points.
inline constexpr double minimumWidth = 600.0;
inline constexpr double minimumHeight = 400.0;
// The recognizer reads only this bottom-left corner of the window's pixels.
inline constexpr int levelCornerWidth = 288;
inline constexpr int levelCornerHeight = 216;

// `text` lower-cased (full Unicode mapping) with every U+0020 removed; other white
// space stays.
QString normalizedName(const QString &text);
// Whether an application name or window title names the game: "maplestory",
// "maplestory.exe" or "메이플스토리" after normalisation.
bool isGameName(const QString &text);
// Whether a desktop application id, lower-cased, ends with ".maplestory".
bool isGameApplicationId(const QString &applicationId);
// Whether the window is a candidate: normal layer, at least 600 × 400 points, an
// owning application, and the game's name or application id.
bool isGameWindow(const platform::WindowInfo &window);
// The candidates among `windows`, in their order.
std::vector<platform::WindowInfo> gameWindows(const std::vector<platform::WindowInfo> &windows);

// The window's full pixel size: each side in points times the pixel scale, truncated
// toward zero; nothing when that is not a usable pixel count.
std::optional<QSize> pixelSize(const platform::WindowInfo &window);
// The bottom-left min(width, 288) × min(height, 216) pixels of an image of `pixels`.
QRect levelCorner(QSize pixels);

// The answer for a captured window from which the recognizer read `level`.
ScanResult reading(qint64 level);

} // namespace HUD
