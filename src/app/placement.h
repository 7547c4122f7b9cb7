#pragma once

#include "geometry.h"

#include <QString>

#include <optional>
#include <vector>

// Where the three panels of the display go, as pure functions over plain rectangles in
// the program's y-up screen space. The handle panel is the anchor; its origin (bottom-left
// corner) decides everything else.

inline constexpr Size handlePanelSize{28, 106};
inline constexpr Size cardPanelSize{360, 120};

// The handle origin kept on a screen: the first screen whose frame contains the handle's
// centre (origin + (14, 53)), else the main screen, else nothing. The origin is clamped to
// that screen's visible frame so that the handle and the whole card fit: x to
// [min x + 368, max x - 28], y to [min y + 7, max y - 113], the lower bound applied first,
// so on a frame too narrow or too low for the display the upper bound wins.
std::optional<Point> clampOrigin(Point requested, const std::vector<Screen> &screens,
                                 const std::optional<Screen> &mainScreen);

// The frame the whole display takes (handle and card, the click panel lying inside the
// card) with the handle's origin at `handleOrigin`.
Rect displayFrame(Point handleOrigin);

// Where the display lies clear of `area` (the game's level display): unchanged when it
// does not overlap it; else moved up until its bottom edge is 8 points above the area,
// or, where that leaves no screen to stand on, moved right of it; each kept on a screen
// as clampOrigin() does. Nothing when neither leaves it clear.
std::optional<Point> clearOf(Point handleOrigin, const Rect &area, const std::vector<Screen> &screens,
                             const std::optional<Screen> &mainScreen);

// Origin of the card panel: it ends 8 points left of the handle and overhangs it by 7
// points above and below.
Point cardOrigin(Point handleOrigin);

// The click panel lies over the card's permission request while capture permission is
// missing, else over the kind badge at the right end of the card's name row.
Point clickOrigin(Point handleOrigin, bool permission);
Size clickSize(bool permission);

// The handle origin used when nothing is stored: beside the right edge of the visible
// frame, vertically centred.
Point startPoint(const Rect &visibleFrame);

// The stored text form of a point, "{x, y}", keeping both coordinates exactly.
QString stringFromPoint(Point point);
// Reads "{x, y}" back. Lenient about the punctuation: it takes the first two numbers
// found in the text. Nothing when the text holds fewer than two numbers or a number
// beyond the double range; the caller then uses the default place.
std::optional<Point> pointFromString(const QString &text);
