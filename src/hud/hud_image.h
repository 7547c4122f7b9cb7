#pragma once

#include "hud/core/hud.h"

#include <QImage>

#include <cstdint>

namespace HUD {

// The level shown in a Qt image of the game window (any pixel format): 1 to 300, or 0
// when none can be read. RGB32 (the X11 capture's format), ARGB32_Premultiplied,
// RGBX8888 and RGBA8888_Premultiplied images are read in place; any other format has
// only its bottom-left 288 × 216 corner converted.
std::int64_t level(const QImage &image);

// The level shown anywhere in a screenshot (see HUD::levelAnywhere for views).
std::int64_t levelAnywhere(const QImage &image);

} // namespace HUD
