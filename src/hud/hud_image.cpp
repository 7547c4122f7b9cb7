#include "hud/hud_image.h"

#include "hud/core/hud_detail.h"

#include <algorithm>
#include <bit>

namespace HUD {

std::int64_t level(const QImage &image)
{
    if (image.isNull() || image.width() < detail::minWidth || image.height() < detail::minHeight)
        return 0;
    const int w = std::min(image.width(), detail::cropWidth);
    const int h = std::min(image.height(), detail::cropHeight);
    const int top = image.height() - h;

    // Colours premultiplied (as the reader expects) or opaque, in the first three bytes
    // of every pixel (in whichever order: the reader takes their smallest): read the
    // corner in place. Format_RGB32, what the X11 capture gives, is B, G, R, pad in
    // memory on a little-endian host.
    const QImage::Format format = image.format();
    const bool littleEndian = std::endian::native == std::endian::little;
    if (format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_RGBX8888
        || (littleEndian && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)))
        return level(RgbaView{image.constScanLine(top), w, h, image.bytesPerLine()});

    const QImage corner = image.copy(0, top, w, h).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (corner.isNull())
        return 0;
    return level(RgbaView{corner.constBits(), corner.width(), corner.height(), corner.bytesPerLine()});
}

std::int64_t levelAnywhere(const QImage &image)
{
    if (image.isNull() || image.width() < detail::minWidth || image.height() < detail::minHeight)
        return 0;
    const QImage::Format format = image.format();
    const bool littleEndian = std::endian::native == std::endian::little;
    if (format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_RGBX8888
        || (littleEndian && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)))
        return levelAnywhere(RgbaView{image.constBits(), image.width(), image.height(), image.bytesPerLine()});
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull())
        return 0;
    return levelAnywhere(
        RgbaView{converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine()});
}

} // namespace HUD
