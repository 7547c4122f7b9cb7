#pragma once

#include <QString>

// One reading of the game: the level read (0 when none) and why not.
struct ScanResult {
    qint64 level = 0;
    QString reason; // empty exactly when a level was read
    friend bool operator==(const ScanResult &, const ScanResult &) = default;
};

namespace HUD {

// Finds the one game window on the X11 display, captures its bottom-left corner and
// reads the level. Never fails: every failure is a reason text. Runs off the main thread.
ScanResult scan();

} // namespace HUD
