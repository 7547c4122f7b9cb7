#include "hud_image.h"

#include "hud_detail.h"

#include <algorithm>

namespace HUD {

std::int64_t level(const QImage &image)
{
    if (image.isNull() || image.width() < detail::minWidth || image.height() < detail::minHeight)
        return 0;
    const int w = std::min(image.width(), detail::cropWidth);
    const int h = std::min(image.height(), detail::cropHeight);
    const int top = image.height() - h;

    // Bytes already in the order R, G, B, A (premultiplied, like the reader expects, or
    // opaque): read the corner in place.
    if (image.format() == QImage::Format_RGBA8888_Premultiplied || image.format() == QImage::Format_RGBX8888)
        return level(RgbaView{image.constScanLine(top), w, h, image.bytesPerLine()});

    const QImage corner = image.copy(0, top, w, h).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (corner.isNull())
        return 0;
    return level(RgbaView{corner.constBits(), corner.width(), corner.height(), corner.bytesPerLine()});
}

} // namespace HUD
