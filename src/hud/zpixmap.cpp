#include "zpixmap.h"

namespace HUD {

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

} // namespace

QImage fromZPixmap(const std::uint8_t *data, qsizetype length, int width, int height, const PixelFormat &format)
{
    const int bpp = format.bitsPerPixel;
    if (!data || width <= 0 || height <= 0 || (bpp != 16 && bpp != 24 && bpp != 32))
        return {};
    const qsizetype stride = length / height;
    if (stride * height != length || stride * 8 < qsizetype(width) * bpp)
        return {};

    QImage image(width, height, QImage::Format_RGBX8888);
    if (image.isNull())
        return {};

    // The common case: 32-bit little-endian pixels with 8-bit channels (B, G, R, pad).
    if (bpp == 32 && format.lsbFirst && format.red == 0xff0000 && format.green == 0x00ff00
        && format.blue == 0x0000ff) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t *out = image.scanLine(y);
            const std::uint8_t *in = data + y * stride;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 0xff;
            }
        }
        return image;
    }

    const Channel r(format.red), g(format.green), b(format.blue);
    const int pixelBytes = bpp / 8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *out = image.scanLine(y);
        const std::uint8_t *in = data + y * stride;
        for (int x = 0; x < width; ++x, in += pixelBytes, out += 4) {
            std::uint32_t pixel = 0;
            for (int i = 0; i < pixelBytes; ++i)
                pixel |= std::uint32_t(in[i]) << (8 * (format.lsbFirst ? i : pixelBytes - 1 - i));
            out[0] = r.eightBits(pixel);
            out[1] = g.eightBits(pixel);
            out[2] = b.eightBits(pixel);
            out[3] = 0xff;
        }
    }
    return image;
}

} // namespace HUD
