#pragma once

#include "platform/geometry.h"
#include "ui/card.h"
#include "ui/handle.h"

#include <QString>

#include <optional>
#include <vector>

// Where the three panels of the display go, as pure functions over plain rectangles in
// Qt's global screen coordinates (y down). The handle panel is the anchor; its origin
// (top-left corner) decides everything else.

inline constexpr platform::Size handlePanelSize{Handle::width, Handle::height};
inline constexpr platform::Size cardPanelSize{Card::width, Card::height};

// The handle origin kept on a screen: the first screen whose geometry contains the
// handle's centre (origin + (14, 53)), else the main screen, else nothing. The origin is
// kept inside that screen's available geometry so that the handle and the whole card
// fit: x within [left + 368, right - 28] and y within [top + 7, bottom - 113]. Where an
// area is too narrow or too low for the display the bounds cross: then the right bound
// wins, keeping the handle on the area, and the top bound, keeping the card's top edge on it.
std::optional<platform::Point> clampOrigin(platform::Point requested, const std::vector<platform::Screen> &screens,
                                           const std::optional<platform::Screen> &mainScreen);

// The frame the whole display takes (handle and card, the click panel lying inside the
// card) with the handle's origin at `handleOrigin`.
platform::Rect displayFrame(platform::Point handleOrigin);

// Where the display lies clear of `area` (the game's level display): unchanged when it
// does not overlap it; else moved up until its bottom edge is 8 points above the area,
// or, where that leaves no screen to stand on, moved right of it; each kept on a screen
// as clampOrigin() does. Nothing when neither leaves it clear.
std::optional<platform::Point> clearOf(platform::Point handleOrigin, const platform::Rect &area,
                                       const std::vector<platform::Screen> &screens,
                                       const std::optional<platform::Screen> &mainScreen);

// Origin of the card panel: it ends 8 points left of the handle and overhangs it by 7
// points above and below.
platform::Point cardOrigin(platform::Point handleOrigin);

// The click panel lies over the card's note that other windows cannot be read while that
// is so, else over the kind badge at the right end of the card's name row.
platform::Point clickOrigin(platform::Point handleOrigin, bool captureUnavailable);
platform::Size clickSize(bool captureUnavailable);

// The handle origin used when nothing is stored: 18 points in from the right edge of the
// available geometry, vertically centred.
platform::Point startPoint(const platform::Rect &available);

// The stored text form of a point, "{x, y}", keeping both coordinates exactly.
QString stringFromPoint(platform::Point point);
// Reads "{x, y}" back. Lenient about the punctuation: it takes the first two numbers
// found in the text. Nothing when the text holds fewer than two numbers or a number
// beyond the double range; the caller then uses the default place.
std::optional<platform::Point> pointFromString(const QString &text);

// The handle's place as the settings hold it. The current form is the handle's top-left
// corner in global screen coordinates, which stay put when another monitor becomes the
// primary one. Earlier versions stored the handle's bottom-left corner measured upwards
// from the bottom of the primary screen; such a value is converted with the primary
// screen's height, the one it was measured against.
struct StoredPlace {
    // Where the handle goes; nothing for the default place.
    std::optional<platform::Point> place;
    // The converted earlier value, to be written in the current form (and the earlier
    // one removed), so that the conversion happens once.
    std::optional<QString> rewrite;
};
// `current` and `earlier` are the two settings' texts (nothing when absent); `primaryHeight`
// the primary screen's height, nothing when there is no screen. Without a screen an earlier
// value stays as it is, to be converted when there is one. A text that holds no place gives
// the default place and is left as it is.
StoredPlace readStoredPlace(const std::optional<QString> &current, const std::optional<QString> &earlier,
                            std::optional<double> primaryHeight);
