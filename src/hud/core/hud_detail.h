#pragma once

#include "hud/core/hud.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The steps of HUD::level, one function each, so each decision can be exercised on
// its own. HUD::level is exactly these steps in order.
namespace HUD::detail {

// The smallest image the label frame fits into at scale 1.0.
inline constexpr int minWidth = 60;
inline constexpr int minHeight = 23;
// The part of the image that is read: its bottom-left corner.
inline constexpr int cropWidth = 288;
inline constexpr int cropHeight = 216;

// Whiteness (smallest of R, G, B) of the crop, row-major, row 0 at the crop's top.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;
    // The brightest value of each row, for skipping rows that cannot hold a label's
    // probe points; empty when not known (every row is then searched).
    std::vector<std::uint8_t> rowMax;

    std::uint8_t at(int column, int row) const { return values[static_cast<std::size_t>(row) * width + column]; }
};

// The whiteness of the image's bottom-left min(W, 288) × min(H, 216) pixels; an empty
// plane (width 0) when the image is smaller than 60 × 23 or the view is unusable.
Plane whiteness(const RgbaView &image);

// Where the "Lv." label was found: its score, scale and the crop pixel of the frame's origin.
struct Label {
    int score = 0;
    double scale = 1.0;
    int row = 0;
    int column = 0;
};

// How findLabel scores the positions that pass its probes: one at a time, or sixteen
// neighbours side by side where the processor has the instructions for it (x86-64;
// elsewhere the same as plain). Both find the same label; plain is the reference.
enum class Scoring { plain, blocks };

// The best-scoring label position over all scales (first found wins equal scores),
// or nothing when no position scores 68 or more.
std::optional<Label> findLabel(const Plane &plane, Scoring scoring = Scoring::blocks);

// How many digits follow the label: 1, 2 or 3, or 0 when the bands rule out a level.
int digitCount(const Plane &plane, const Label &label);

using Cells = std::array<int, 40>;

// The 8 × 5 cell values (0-9) of the digit at position 0, 1 or 2 right of the label.
Cells cells(const Plane &plane, const Label &label, int position);

// The digit whose template is nearest, or nothing when the nearest is 175 or more away
// or the runner-up is not at least 23 farther.
std::optional<int> classify(const Cells &cells);

} // namespace HUD::detail
