#pragma once

#include "hud.h"

#include <QImage>

#include <cstdint>

namespace HUD {

// The level shown in a Qt image of the game window (any pixel format): 10 to 300, or 0
// when none can be read. Only the bottom-left 288 × 216 corner is converted.
std::int64_t level(const QImage &image);

} // namespace HUD
