#pragma once

#include "app/game_presence.h"
#include "hud/core/confirmed_level.h"
#include "hud/scan.h"

#include <QObject>

class Overlay;
class ProfileRefresh;
class StateModel;

// What one poll pass does with a reading of the game: confirms the level, publishes it
// with the reading's reason, invalidates or refreshes the personal
// recommendation, tells the display whether the game is away and lays the click panel
// over the card. Main thread only.
class LevelTracker : public QObject {
    Q_OBJECT

public:
    LevelTracker(StateModel &model, ProfileRefresh &profile, Overlay &overlay, QObject *parent = nullptr);

    void apply(const ScanResult &result);

    // After this many failed passes in a row (about 6 s of polling) the card says that
    // the level it keeps is not being read now. Fewer change nothing: a menu or a
    // loading screen passing over the level display is no cause for a note.
    static constexpr int staleAfterFailedPasses = 3;

signals:
    // A reading confirmed another level than before (never 0).
    void levelChanged(qint64 level);

private:
    StateModel &model_;
    ProfileRefresh &profile_;
    Overlay &overlay_;
    ConfirmedLevel confirmed_;
    GamePresence presence_;
    int failedPasses_ = 0;
};
