#include "app/game_presence.h"

bool GamePresence::away(ScanReason reason)
{
    switch (reason) {
    case ScanReason::None:
    case ScanReason::ReadingLevel:
    case ScanReason::SeveralWindows:
    case ScanReason::Hidden:
        // A game window is on screen (a covered one too: its cue says so).
        seen_ = true;
        away_ = false;
        break;
    case ScanReason::Minimised:
    case ScanReason::WaitingForWindow:
        away_ = seen_;
        break;
    case ScanReason::CaptureUnavailable:
    case ScanReason::CheckWindow:
        break;
    }
    return away_;
}
