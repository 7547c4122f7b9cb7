#pragma once

#include "hud/core/hud.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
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

// An allocator whose vectors grow without zero-filling the new bytes: for buffers whose
// every value is written before it is read.
template <class T> struct Unfilled : std::allocator<T> {
    template <class U> struct rebind {
        using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U> Unfilled(const Unfilled<U> &) noexcept { }
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<std::uint8_t, Unfilled<std::uint8_t>>;

// Whiteness (smallest of R, G, B) of the crop, row-major, row 0 at the crop's top.
struct Plane {
    int width = 0;
    int height = 0;
    Bytes values;
    // The brightest and the darkest value of each row, for skipping rows that cannot hold
    // a label's probe points or its best score; empty when not known (every row is then
    // searched).
    Bytes rowMax;
    Bytes rowMin;

    std::uint8_t at(int column, int row) const { return values[static_cast<std::size_t>(row) * width + column]; }
};

// The whiteness of the image's bottom-left min(W, 288) × min(H, 216) pixels (of its
// first `columns` of them, when fewer); an empty plane (width 0) when the image is smaller
// than 60 × 23 or the view is unusable.
Plane whiteness(const RgbaView &image, int columns = cropWidth);

// Where the "Lv." label was found: its score, scale and the crop pixel of the frame's origin.
struct Label {
    int score = 0;
    double scale = 1.0;
    int row = 0;
    int column = 0;
};

// How findLabel goes through the positions: plain, the reference, one at a time, rows top
// to bottom, a later position replacing the best only with a strictly higher score; blocks,
// rows bottom to top (where the game's label usually is, so that a high best score
// soon rules most other positions out) with sixteen neighbours scored side by side where
// the processor has the instructions for it, an equal score replacing the best when it
// comes earlier in plain's order. Both find the same label.
enum class Scoring { plain, blocks };

// The best-scoring label position over all scales (first found wins equal scores),
// or nothing when no position scores 68 or more.
std::optional<Label> findLabel(const Plane &plane, Scoring scoring = Scoring::blocks);

// The label HUD::level finds in the image's corner: the same search, over only the
// columns of the corner it reads (its digits are then read from the pixels).
std::optional<Label> cornerLabel(const RgbaView &image);

// How many digits follow the label: 1, 2 or 3, or 0 when the bands rule out a level.
int digitCount(const Plane &plane, const Label &label);

using Cells = std::array<int, 40>;

// The 8 × 5 cell values (0-9) of the digit at position 0, 1 or 2 right of the label.
Cells cells(const Plane &plane, const Label &label, int position);

// The digit whose template is nearest, or nothing when the nearest is 175 or more away
// or the runner-up is not at least 23 farther.
std::optional<int> classify(const Cells &cells);

} // namespace HUD::detail
