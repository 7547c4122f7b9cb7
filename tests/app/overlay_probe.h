#pragma once

// What tests look at inside the display: its three windows and the views they hold.

#include "app/overlay.h"
#include "ui/card_view.h"
#include "ui/click_area.h"
#include "ui/drag_zone.h"
#include "ui/floating.h"
#include "ui/handle_view.h"

class OverlayProbe {
public:
    explicit OverlayProbe(const Overlay &overlay)
        : overlay_(overlay)
    {
    }

    Floating &handlePanel() const { return *overlay_.handlePanel_; }
    Floating &cardPanel() const { return *overlay_.cardPanel_; }
    Floating &clickPanel() const { return *overlay_.clickPanel_; }
    CardView *cardView() const { return overlay_.cardView_; }
    HandleView *handleView() const { return overlay_.handleView_; }
    DragZone *dragZone() const { return overlay_.dragZone_; }
    ClickArea *clickArea() const { return overlay_.clickArea_; }

private:
    const Overlay &overlay_;
};
