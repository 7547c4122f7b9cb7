#include "app/display_visibility.h"

bool DisplayVisibility::visible() const
{
    return !hidden_ && !(hideWithGame_ && gameAway_ && !shownWithoutGame_);
}

void DisplayVisibility::toggle()
{
    if (visible()) {
        hidden_ = true;
        return;
    }
    hidden_ = false;
    shownWithoutGame_ = gameAway_;
}

void DisplayVisibility::show()
{
    if (!visible())
        toggle();
}

void DisplayVisibility::setGameAway(bool away)
{
    gameAway_ = away;
    // Back with the game, a later absence takes the display away again.
    if (!away)
        shownWithoutGame_ = false;
}
