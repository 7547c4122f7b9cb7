#pragma once

// The byte layout the HUD fuzz target reads, shared with the seed writer:
//   bytes 0-1  width selector, little-endian: width = 1 + value % 320
//   bytes 2-3  height selector, little-endian: height = 1 + value % 240
//   byte 4     bits 0-5: padding bytes after each row (stride = 4 × width + padding);
//              bit 7: rows run upward in memory (a negative stride)
//   then       the pixels, R G B A, rows top to bottom, each row followed by its
//              padding; when the input runs short the pixel bytes repeat from the start.

#include <cstddef>
#include <cstdint>

namespace hudinput {

inline constexpr std::size_t headerSize = 5;
inline constexpr int maxWidth = 320;
inline constexpr int maxHeight = 240;
inline constexpr int paddingMask = 0x3f;
inline constexpr int upwardFlag = 0x80;

} // namespace hudinput
