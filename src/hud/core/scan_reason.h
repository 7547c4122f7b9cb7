#pragma once

// Why a reading of the game has no level.
enum class ScanReason {
    // A level was read.
    None,
    // The window system does not let this process read other windows (no X11 display).
    CaptureUnavailable,
    // The window list or the capture failed.
    CheckWindow,
    // No game window is on screen.
    WaitingForWindow,
    // The game window was captured but no level could be read from it.
    ReadingLevel,
    // Two or more game windows are on screen; none is chosen.
    SeveralWindows,
    // Another window lies over the game's level display where the capture would see
    // that window's pixels instead of the game's.
    Hidden,
    // The game's window is minimised (and no other game window is on screen).
    Minimised,
};
