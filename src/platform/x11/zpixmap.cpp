#include "platform/x11/zpixmap.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// One colour channel: where its bits sit and how many values it has.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m)
        : mask(m)
    {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        max = mask >> shift;
    }
    std::uint8_t eightBits(std::uint32_t pixel) const
    {
        if (max == 0)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        return std::uint8_t(max == 255 ? v : (std::uint64_t(v) * 255 + max / 2) / max);
    }
};

// Whether the server's pixels are already laid out as Format_RGB32 is in this
// process's memory: 32-bit words 0xXXRRGGBB in the host's byte order.
bool isHostRgb32(const PixelFormat &format)
{
    return format.bitsPerPixel == 32 && format.lsbFirst == (std::endian::native == std::endian::little)
        && format.red == 0xff0000 && format.green == 0x00ff00 && format.blue == 0x0000ff;
}

// The rows' stride, or 0 when `length` bytes are not `height` rows of `width` pixels.
qsizetype rowStride(qsizetype length, int width, int height, int bpp)
{
    if (width <= 0 || height <= 0 || (bpp != 16 && bpp != 24 && bpp != 32))
        return 0;
    const qsizetype stride = length / height;
    if (stride * height != length || stride * 8 < qsizetype(width) * bpp)
        return 0;
    return stride;
}

void freeBlock(void *block)
{
    std::free(block);
}

} // namespace

QImage adoptZPixmap(void *block, std::uint8_t *data, qsizetype length, int width, int height, const PixelFormat &format)
{
    const qsizetype stride = rowStride(length, width, height, format.bitsPerPixel);
    if (!data || stride == 0 || !isHostRgb32(format) || stride % 4 != 0
        || reinterpret_cast<std::uintptr_t>(data) % 4 != 0) {
        QImage copy = fromZPixmap(data, length, width, height, format);
        std::free(block);
        return copy;
    }
    QImage image(data, width, height, stride, QImage::Format_RGB32, freeBlock, block);
    if (image.isNull())
        std::free(block);
    return image;
}

QImage fromZPixmap(const std::uint8_t *data, qsizetype length, int width, int height, const PixelFormat &format)
{
    const int bpp = format.bitsPerPixel;
    const qsizetype stride = rowStride(length, width, height, bpp);
    if (!data || stride == 0)
        return {};

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};

    if (isHostRgb32(format)) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), data + y * stride, std::size_t(width) * 4);
        return image;
    }

    const Channel r(format.red), g(format.green), b(format.blue);
    const int pixelBytes = bpp / 8;
    for (int y = 0; y < height; ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        const std::uint8_t *in = data + y * stride;
        for (int x = 0; x < width; ++x, in += pixelBytes) {
            std::uint32_t pixel = 0;
            for (int i = 0; i < pixelBytes; ++i)
                pixel |= std::uint32_t(in[i]) << (8 * (format.lsbFirst ? i : pixelBytes - 1 - i));
            out[x] = qRgb(r.eightBits(pixel), g.eightBits(pixel), b.eightBits(pixel));
        }
    }
    return image;
}

} // namespace platform
