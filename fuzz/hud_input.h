#pragma once

// The byte layout the HUD fuzz target reads, shared with the seed writer:
//   bytes 0-1  width selector, little-endian: width = 1 + value % 320
//   bytes 2-3  height selector, little-endian: height = 1 + value % 240
//   byte 4     bits 0-5: padding bytes after each row (stride = 4 × width + padding);
//              bit 7: rows run upward in memory (a negative stride)
//   bytes 5-6  corner width selector: cornerWidth = 1 + value % width
//   bytes 7-8  corner height selector: cornerHeight = 1 + value % height
//   byte 9     the rest of the image: bit 0 clear, grey (R = G = B = byte 9 & 0xfe);
//              bit 0 set, copies of the corner's picture tiled over the whole image
//   then       the picture in the image's bottom-left cornerWidth × cornerHeight corner,
//              R G B A, rows top to bottom; when the input runs short its bytes repeat
// A small picture can so sit in the corner of a large image, where the reader looks,
// or fill it, also where the reader must not look.

#include <cstddef>
#include <cstdint>

namespace hudinput {

inline constexpr std::size_t headerSize = 10;
inline constexpr int maxWidth = 320;
inline constexpr int maxHeight = 240;
inline constexpr int paddingMask = 0x3f;
inline constexpr int upwardFlag = 0x80;
inline constexpr int repeatFlag = 0x01;

inline int selector(const std::uint8_t *bytes)
{
    return bytes[0] | bytes[1] << 8;
}

} // namespace hudinput
