#pragma once

#include <QPointer>

class QMessageBox;

// Tells the player why the game's level cannot be read and how to mend it: the program
// reads the game window through X11, and it is not drawn on an X display now (a Wayland
// session without XWayland, or the program started on Wayland). Shows one small
// non-modal window and returns at once; `open` keeps it, so that a second call brings
// the open one to the front. `xDisplayNamed`: whether DISPLAY names an X display, so
// that a restart on X11 would reach it.
void explainCaptureUnavailable(QPointer<QMessageBox> &open, bool xDisplayNamed);
