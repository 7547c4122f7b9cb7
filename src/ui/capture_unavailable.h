#pragma once

// Tells the player why the game's level cannot be read: the program reads the game
// window through X11, which this session does not let it reach (a pure Wayland session
// offers no X11 screen). Shows one small non-modal window (a second call brings the open
// one to the front) and returns at once.
void explainCaptureUnavailable();
