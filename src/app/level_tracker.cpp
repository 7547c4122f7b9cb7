#include "app/level_tracker.h"

#include "app/overlay.h"
#include "app/profile_refresh.h"
#include "platform/screen_space.h"
#include "ui/state_model.h"

LevelTracker::LevelTracker(StateModel &model, ProfileRefresh &profile, Overlay &overlay, QObject *parent)
    : QObject(parent)
    , model_(model)
    , profile_(profile)
    , overlay_(overlay)
{
}

void LevelTracker::apply(const ScanResult &result)
{
    const qint64 previous = model_.level();
    confirmed_.read(result.level);
    model_.setLevel(confirmed_.level);
    if (model_.level() != previous)
        profile_.invalidate();
    if (result.level == model_.level())
        profile_.refreshWhenDue();
    model_.setReason(result.reason);
    // The level kept through failed passes is marked once they have gone on too long,
    // and stays marked until a reading confirms a level again.
    failedPasses_ = result.level == 0 ? failedPasses_ + 1 : 0;
    if (failedPasses_ >= staleAfterFailedPasses)
        model_.setStale(result.reason);
    else if (result.level != 0 && result.level == model_.level())
        model_.setStale(ScanReason::None);
    overlay_.setGameAway(presence_.away(result.reason));
    if (result.levelArea)
        overlay_.keepClearOf(platform::ScreenSpace::fromQRectF(*result.levelArea));
    if (model_.level() != previous || model_.captureUnavailable() || !overlay_.clickPanelShown())
        overlay_.showClickPanel();
}
