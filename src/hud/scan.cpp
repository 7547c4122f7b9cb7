#include "hud/scan.h"

#include "hud/hud_image.h"
#include "hud/window_selection.h"
#include "platform/window_source.h"

using platform::WindowInfo;
using platform::WindowSource;

namespace HUD {

ScanResult scan(WindowSource &source, const LevelReader &read)
{
    if (!source.available())
        return {0, ScanReason::CaptureUnavailable};

    const std::optional<std::vector<WindowInfo>> windows = source.windows();
    if (!windows)
        return {0, ScanReason::CheckWindow};

    const std::vector<WindowInfo> candidates = gameWindows(*windows);
    std::vector<WindowInfo> games;
    for (const WindowInfo &window : candidates) {
        if (window.shown)
            games.push_back(window);
    }
    if (games.size() > 1)
        return {0, ScanReason::SeveralWindows};
    if (games.empty())
        return {0, candidates.empty() ? ScanReason::WaitingForWindow : ScanReason::Minimised};
    const WindowInfo &game = games.front();

    const std::optional<QSize> pixels = pixelSize(game);
    if (!pixels)
        return {0, ScanReason::CheckWindow};
    const QRect corner = levelCorner(*pixels);
    const std::optional<QImage> image = source.capture(game, pixels->width(), pixels->height(), corner);
    if (!image || image->isNull())
        return {0, ScanReason::CheckWindow};
    const double scale = game.pixelScale;
    const QRectF area(game.frame.left() + corner.x() / scale, game.frame.top() + corner.y() / scale,
                      corner.width() / scale, corner.height() / scale);
    // Pixels of another window (or of this program's own panels) are never read as
    // the game's level.
    if (source.obscured(game, pixels->width(), pixels->height(), corner))
        return {0, ScanReason::Hidden, area};

    ScanResult result = reading(read(*image));
    result.levelArea = area;
    return result;
}

ScanResult scan(WindowSource &source)
{
    return scan(source, [](const QImage &image) { return qint64(level(image)); });
}

Scanner::Scanner(std::unique_ptr<WindowSource> source)
    : source_(std::move(source))
{
}

Scanner::~Scanner() = default;

ScanResult Scanner::scan()
{
    const std::lock_guard lock(mutex_);
    return HUD::scan(*source_);
}

} // namespace HUD
