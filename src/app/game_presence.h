#pragma once

#include "hud/scan.h"

// Whether the game window is away, told from each poll pass's reason: away while the
// window, once found on screen in this run, is minimised or gone. Before the game has
// been found nothing is away (the card shows it is waiting for the game), and a pass
// that could not look (no X11 screen to read, a failed window list) changes nothing.
class GamePresence {
public:
    // Takes one pass's reason; returns whether the game is away now.
    bool away(ScanReason reason);

private:
    bool seen_ = false;
    bool away_ = false;
};
