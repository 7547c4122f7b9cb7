#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// Reads the character's level from the game's "Lv." display near the bottom-left
// corner of a captured window image. Plain computation, no toolkit.
namespace HUD {

// A view of 32-bit pixels whose first three bytes are the colour channels, in any order
// (R, G, B, A as well as B, G, R, A: the reader uses the smallest of the three), and
// whose fourth byte is ignored. `data` points at the top row; row y starts at
// data + y × stride, so a negative stride describes rows stored bottom-up. Each row
// holds at least 4 × width bytes. Colours are taken as they are.
struct RgbaView {
    const std::uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes from one row to the next
};

// Frame positions (label frame 60 × 23 units, origin top-left) on the strokes of "Lv." ...
extern const std::array<std::pair<int, int>, 15> ink;
// ... and beside, between and under them.
extern const std::array<std::pair<int, int>, 12> gaps;
// The scales the label is searched at, in order.
extern const std::array<double, 16> scales;

using Template = std::array<int, 40>;
// Expected coverage (0-9) of the 8 × 5 cells of each digit; built once, thread-safely.
const std::array<Template, 10> &digits();

// The level shown in the image: 1 to 300, or 0 when none can be read (also for an
// image smaller than 60 × 23 or a view that is unusable). Only the bottom-left
// 288 × 216 pixels are read. Keeps no state; safe to call from any thread.
std::int64_t level(const RgbaView &image);

// The level shown anywhere in the image, for a screenshot of a whole screen with the game
// window somewhere on it: the bottom-left corner first, as level() reads it; when that
// holds no level, the whole image in corner-sized tiles, and the level under the
// best-scoring label. 0 when none is read. The whole image is read at most a few times
// over, never once per position.
std::int64_t levelAnywhere(const RgbaView &image);

} // namespace HUD
