// Feeds arbitrary images up to 320 × 240 to the level reader (layout in hud_input.h).
// The answer must be 0 or a level from 1 to 300, images under 60 × 23 must give 0, and
// the same pixels laid out compactly, with other alpha values and with everything
// outside the bottom-left 288 × 216 corner changed, must give the same answer. The
// label search must find the same label scoring positions one by one and sixteen
// side by side, and over only the corner's columns the reader converts. The search
// over the whole image keeps the corner's answer.

#include "hud/core/hud.h"
#include "hud/core/hud_detail.h"
#include "hud_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition, const char *what, std::int64_t got)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_hud_level: %s (level %lld)\n", what, static_cast<long long>(got));
        std::abort();
    }
}

// Copies n bytes of the endlessly repeated source, continuing at *next.
void copyRepeated(std::uint8_t *to, std::size_t n, const std::uint8_t *from, std::size_t available, std::size_t *next)
{
    while (n > 0) {
        const std::size_t at = *next % available;
        const std::size_t piece = std::min(n, available - at);
        std::memcpy(to, from + at, piece);
        to += piece;
        n -= piece;
        *next = at + piece;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace hudinput;
    if (size < headerSize)
        return 0;
    const int width = 1 + selector(data) % maxWidth;
    const int height = 1 + selector(data + 2) % maxHeight;
    const int padding = data[4] & paddingMask;
    const bool upward = (data[4] & upwardFlag) != 0;
    const int cornerWidth = 1 + selector(data + 5) % width;
    const int cornerHeight = 1 + selector(data + 7) % height;
    const bool repeat = (data[9] & repeatFlag) != 0;
    const std::uint8_t grey = data[9] & ~repeatFlag;
    const std::uint8_t *pixels = data + headerSize;
    const std::size_t available = size - headerSize;

    // The corner's picture, then the whole picture top to bottom, compact: the corner
    // at the bottom left, the rest grey or tiled with copies of the corner.
    const std::size_t cornerRowBytes = static_cast<std::size_t>(cornerWidth) * 4;
    std::vector<std::uint8_t> corner(cornerRowBytes * cornerHeight, grey);
    std::size_t next = 0;
    if (available > 0)
        copyRepeated(corner.data(), corner.size(), pixels, available, &next);
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(width) * 4;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(rowBytes) * height, grey);
    for (std::size_t i = 3; i < picture.size(); i += 4)
        picture[i] = 255;
    for (int y = 0; y < height; ++y) {
        // Corner row of image row y, counted so that the bottom rows line up.
        const int cy = ((y - (height - cornerHeight)) % cornerHeight + cornerHeight) % cornerHeight;
        if (!repeat && y < height - cornerHeight)
            continue;
        const int copies = repeat ? (width + cornerWidth - 1) / cornerWidth : 1;
        for (int i = 0; i < copies; ++i) {
            const int x = i * cornerWidth;
            const std::size_t bytes = static_cast<std::size_t>(std::min(cornerWidth, width - x)) * 4;
            std::memcpy(picture.data() + rowBytes * y + x * 4, corner.data() + cornerRowBytes * cy, bytes);
        }
    }
    // The same picture laid out with the asked-for stride and row order, in a buffer
    // exactly as large as it needs (no padding after the last row), so that any read
    // outside it is caught.
    const std::ptrdiff_t stride = rowBytes + padding;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride * (height - 1) + rowBytes), grey);
    HUD::RgbaView view{buffer.data(), width, height, stride};
    if (upward) {
        view.data = buffer.data() + stride * (height - 1);
        view.stride = -stride;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(const_cast<std::uint8_t *>(view.data) + view.stride * y, picture.data() + rowBytes * y,
                    static_cast<std::size_t>(rowBytes));

    const HUD::detail::Plane plane = HUD::detail::whiteness(view);
    const auto plain = HUD::detail::findLabel(plane, HUD::detail::Scoring::plain);
    const auto blocks = HUD::detail::findLabel(plane, HUD::detail::Scoring::blocks);
    check(plain.has_value() == blocks.has_value()
              && (!plain
                  || (plain->score == blocks->score && plain->scale == blocks->scale && plain->row == blocks->row
                      && plain->column == blocks->column)),
          "the block scoring found another label than the plain one", plain ? plain->score : -1);
    // The reader's own search, over only the columns of the corner it converts, finds it too.
    const auto own = HUD::detail::cornerLabel(view);
    check(plain.has_value() == own.has_value()
              && (!plain
                  || (plain->score == own->score && plain->scale == own->scale && plain->row == own->row
                      && plain->column == own->column)),
          "the reader's corner search found another label than the plain one", plain ? plain->score : -1);
    // Skipping the rows that are dark throughout loses nothing.
    HUD::detail::Plane everyRow = plane;
    everyRow.rowMax.clear();
    const auto unskipped = HUD::detail::findLabel(everyRow, HUD::detail::Scoring::blocks);
    check(unskipped.has_value() == blocks.has_value()
              && (!blocks
                  || (unskipped->score == blocks->score && unskipped->scale == blocks->scale
                      && unskipped->row == blocks->row && unskipped->column == blocks->column)),
          "skipping dark rows found another label than searching every row", blocks ? blocks->score : -1);

    const std::int64_t level = HUD::level(view);
    check(level == 0 || (level >= 1 && level <= 300), "answer outside 0 and 1..300", level);
    // The search over the whole image reads the corner first, and stays inside the buffer.
    const std::int64_t anywhere = HUD::levelAnywhere(view);
    check(anywhere == 0 || (anywhere >= 1 && anywhere <= 300), "whole-image answer outside 0 and 1..300", anywhere);
    check(level == 0 || anywhere == level, "the whole-image search did not keep the corner's answer", anywhere);
    if (width < 60 || height < 23) {
        check(level == 0, "an image under 60 × 23 was read", level);
        return 0;
    }

    // The same picture, compact, with alpha inverted and the pixels the reader must not
    // look at (right of column 287, above the bottom 216 rows) inverted too.
    const int top = height > 216 ? height - 216 : 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = picture.data() + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            const bool outside = x >= 288 || y < top;
            for (int c = outside ? 0 : 3; c < 4; ++c)
                row[4 * x + c] = std::uint8_t(255 - row[4 * x + c]);
        }
    }
    const std::int64_t again = HUD::level({picture.data(), width, height, rowBytes});
    check(again == level, "layout, alpha or pixels outside the read corner changed the answer", again);
    return 0;
}
