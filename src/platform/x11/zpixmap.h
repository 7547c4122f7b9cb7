#pragma once

#include <QImage>

#include <cstdint>

namespace platform {

// How an X server lays out the pixels of a ZPixmap image.
struct PixelFormat {
    int bitsPerPixel = 32; // 16, 24 or 32
    bool lsbFirst = true; // the server's image byte order
    std::uint32_t red = 0xff0000; // the visual's channel masks
    std::uint32_t green = 0x00ff00;
    std::uint32_t blue = 0x0000ff;
};

// Copies `height` rows of ZPixmap data (rows padded alike, `length` bytes in all) into
// a Format_RGB32 image, each channel scaled to 8 bits. Alpha, where the visual has
// one, is dropped: the colour values are taken as they are. A null image when the
// data do not fit the format.
QImage fromZPixmap(const std::uint8_t *data, qsizetype length, int width, int height, const PixelFormat &format);

// The same, for data inside `block`, a malloc'ed buffer this call takes over in every
// case. The common layout (32-bit pixels 0xXXRRGGBB in this host's byte order, which
// is what Format_RGB32 holds) is used as it is, without touching a pixel: the image
// keeps the block and frees it when its last copy goes. The pad byte keeps whatever
// the server sent (QImage reads RGB32 pixels as opaque). Any other layout is copied
// and the block freed at once.
QImage adoptZPixmap(void *block, std::uint8_t *data, qsizetype length, int width, int height,
                    const PixelFormat &format);

} // namespace platform
