#pragma once

#include "hud/core/scan_reason.h"

#include <QtGlobal>

#include <QRectF>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QImage;

// One reading of the game: the level read (0 when none) and why not.
struct ScanResult {
    ScanResult() = default;
    ScanResult(qint64 level, ScanReason reason, std::optional<QRectF> levelArea = std::nullopt)
        : level(level)
        , reason(reason)
        , levelArea(levelArea)
    {
    }

    qint64 level = 0;
    ScanReason reason = ScanReason::None; // None exactly when a level was read
    // Where the game's level display is on screen (the corner captured, in the window
    // system's points, top-left origin), once the game window has been captured.
    std::optional<QRectF> levelArea;
    // The reading itself: the level and the reason.
    friend bool operator==(const ScanResult &a, const ScanResult &b)
    {
        return a.level == b.level && a.reason == b.reason;
    }
};

namespace platform {
class WindowSource;
} // namespace platform

namespace HUD {

// Reads a level (1-300, or 0) from a captured image.
using LevelReader = std::function<qint64(const QImage &)>;

// The reading of scan() pass after pass over one window source, kept (with what it learnt,
// e.g. an X11 connection) from one pass to the next. Passes may come from any thread;
// they run one at a time.
class Scanner {
public:
    explicit Scanner(std::unique_ptr<platform::WindowSource> source);
    ~Scanner();
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    ScanResult scan();

private:
    std::mutex mutex_;
    std::unique_ptr<platform::WindowSource> source_;
};

// Finds the one game window among the source's windows, captures its bottom-left
// corner and reads the level, with the built-in recognizer or another reader. Never
// fails: every failure is a reason.
ScanResult scan(platform::WindowSource &source);
ScanResult scan(platform::WindowSource &source, const LevelReader &read);

} // namespace HUD
