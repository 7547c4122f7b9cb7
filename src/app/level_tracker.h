#pragma once

#include "confirmed_level.h"
#include "scan.h"

#include <QObject>

class Overlay;
class ProfileRefresh;
class StateModel;

// What one poll pass does with a reading of the game: confirms the level, publishes it
// with the status text and the permission flag, invalidates or refreshes the personal
// recommendation and lays the click panel over the card. Main thread only.
class LevelTracker : public QObject {
    Q_OBJECT

public:
    LevelTracker(StateModel &model, ProfileRefresh &profile, Overlay &overlay, QObject *parent = nullptr);

    void apply(const ScanResult &result);

private:
    StateModel &model_;
    ProfileRefresh &profile_;
    Overlay &overlay_;
    ConfirmedLevel confirmed_;
};
