#pragma once

// Tells the player why the game's level cannot be read: the program captures the game
// window through X11, which a pure Wayland session does not offer. Shows one small
// non-modal window (a second call brings the open one to the front) and returns at once.
void explainCapturePermission();
