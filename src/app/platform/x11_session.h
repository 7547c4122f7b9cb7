#pragma once

// Whether this session has an X11 display the program can open (XWayland counts).
// Capturing other windows and grabbing the hotkey both need one.
bool x11DisplayAvailable();
