// Feeds arbitrary small images to the level reader (layout in hud_input.h). The answer
// must be 0 or a level from 10 to 300, images under 60 × 23 must give 0, and the same
// pixels laid out compactly, with other alpha values and with everything outside the
// bottom-left 288 × 216 corner changed, must give the same answer.

#include "hud.h"
#include "hud_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

namespace {

void check(bool condition, const char *what, std::int64_t got)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_hud_level: %s (level %lld)\n", what, static_cast<long long>(got));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace hudinput;
    if (size < headerSize)
        return 0;
    const int width = 1 + (data[0] | data[1] << 8) % maxWidth;
    const int height = 1 + (data[2] | data[3] << 8) % maxHeight;
    const int padding = data[4] & paddingMask;
    const bool upward = (data[4] & upwardFlag) != 0;
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(width) * 4;
    const std::ptrdiff_t stride = rowBytes + padding;

    // Exactly as large as the image needs (no padding after the last row), so that any
    // read outside it is caught.
    const std::size_t total = static_cast<std::size_t>(stride * (height - 1) + rowBytes);
    std::vector<std::uint8_t> buffer(total);
    const std::uint8_t *pixels = data + headerSize;
    const std::size_t available = size - headerSize;
    if (available > 0) {
        for (std::size_t done = 0; done < total;) {
            const std::size_t piece = std::min(available, total - done);
            std::memcpy(buffer.data() + done, pixels, piece);
            done += piece;
        }
    }

    HUD::RgbaView view{buffer.data(), width, height, stride};
    if (upward) {
        // The same bytes read with the rows in the opposite order.
        view.data = buffer.data() + stride * (height - 1);
        view.stride = -stride;
    }
    const std::int64_t level = HUD::level(view);
    check(level == 0 || (level >= 10 && level <= 300), "answer outside 0 and 10..300", level);
    if (width < 60 || height < 23) {
        check(level == 0, "an image under 60 × 23 was read", level);
        return 0;
    }

    // The same picture, compact, with alpha inverted and the pixels the reader must not
    // look at overwritten.
    std::vector<std::uint8_t> compact(static_cast<std::size_t>(rowBytes) * height);
    const int top = height > 216 ? height - 216 : 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *from = view.data + view.stride * y;
        std::uint8_t *to = compact.data() + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            const bool outside = x >= 288 || y < top;
            for (int c = 0; c < 3; ++c)
                to[4 * x + c] = outside ? std::uint8_t(255 - from[4 * x + c]) : from[4 * x + c];
            to[4 * x + 3] = std::uint8_t(255 - from[4 * x + 3]);
        }
    }
    const std::int64_t again = HUD::level({compact.data(), width, height, rowBytes});
    check(again == level, "layout, alpha or pixels outside the read corner changed the answer", again);
    return 0;
}
