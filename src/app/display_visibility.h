#pragma once

// Whether the display is on the screen: the player hides and shows it (the hotkey, the
// tray, --toggle), and while "hideWithGame" is on it also goes away while the game window,
// once seen, is minimised or gone (see GamePresence), unless the player showed it during
// that absence; the next absence takes it away again. A plain value: whoever owns it puts
// the panels on or off the screen when visible() changes.
class DisplayVisibility {
public:
    explicit DisplayVisibility(bool hideWithGame)
        : hideWithGame_(hideWithGame)
    {
    }

    bool visible() const;
    // The player's toggle: hides a display on the screen, shows one that is off it (also
    // while the game is away: the player asked for it).
    void toggle();
    // Shows the display when it is off the screen (a second start of the program asks).
    void show();
    void setHideWithGame(bool on) { hideWithGame_ = on; }
    bool hideWithGame() const { return hideWithGame_; }
    void setGameAway(bool away);

private:
    bool hidden_ = false; // by the player
    bool hideWithGame_;
    bool gameAway_ = false;
    // Shown by the player while the game is away; holds until the game comes back.
    bool shownWithoutGame_ = false;
};
