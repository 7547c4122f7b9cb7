#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the display starts on the screen most tests give it (1440 × 900): the handle 18
// points in from the right edge and vertically centred, (900 - 106) / 2 = 397 from the
// top, and the card 368 points to its left and 7 higher. On the handle: the settings
// button in its top 31 points, the grip from 32 to 72 points, the fold button at its foot.
namespace defaultplace {

inline constexpr QSize screen{1440, 900};
inline constexpr QRect handle{1394, 397, 28, 106};
inline constexpr QRect card{1026, 390, 360, 120};
inline constexpr QPoint gear{handle.x() + 14, handle.y() + 15};
inline constexpr QPoint grip{handle.x() + 14, handle.y() + 52};
inline constexpr QPoint fold{handle.x() + 14, handle.y() + handle.height() - 17};

} // namespace defaultplace
