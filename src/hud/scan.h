#pragma once

#include "scan_reason.h"

#include <QtGlobal>

#include <QByteArray>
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

namespace HUD {

class WindowSource;

// Reads a level (10-300, or 0) from a captured image.
using LevelReader = std::function<qint64(const QImage &)>;

class X11WindowSource;

// Finds the one game window on the X11 display, captures its bottom-left corner and
// reads the level. Never fails: every failure is a reason. Keeps nothing between
// calls (each opens and closes its own X11 connection), so it may run on any thread.
// For one reading; a loop of passes uses a Scanner.
ScanResult scan();

// The same reading pass after pass over one X11 connection, kept (with what was learnt
// over it) from one pass to the next and made anew when it breaks, e.g. when the X
// server restarts. Passes may come from any thread; they run one at a time.
class Scanner {
public:
    // `display` as in $DISPLAY; by default the process's DISPLAY.
    Scanner();
    explicit Scanner(QByteArray display);
    ~Scanner();
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    ScanResult scan();

    // How many connections to the display the passes so far have made.
    int connections();

private:
    std::mutex mutex_;
    std::unique_ptr<X11WindowSource> source_;
};

// The same reading against any window source, with the built-in recognizer or
// another reader.
ScanResult scan(WindowSource &source);
ScanResult scan(WindowSource &source, const LevelReader &read);

} // namespace HUD
