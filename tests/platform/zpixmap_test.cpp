/*
 * Feeds raw pixel bytes, laid out as an X server may send them, through two conversions to QImage
 * that must agree: fromZPixmap reads a buffer the caller keeps, adoptZPixmap gets a malloc'd block
 * along with a pointer to the pixels inside it. pack() turns plain pixel numbers into such bytes,
 * so the tests can state input as numbers and results as colours. Further tests cover rounding of
 * narrow channels, input that yields a null image, and the layout that is used in place.
 */
#include "platform/x11/zpixmap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using platform::PixelFormat;

namespace {

// Packs pixel values as an X server would: `bytes` per pixel in the given order, each
// row padded to `stride` bytes.
std::vector<std::uint8_t> pack(const std::vector<std::vector<std::uint32_t>> &rows, int bytes, bool lsbFirst,
                               int stride)
{
    // `stride` must be at least the row's width times `bytes`, or rows overlap and the last one
    // runs past the end. Three 2-byte pixels at stride 8 leave two garbage bytes per row.
    std::vector<std::uint8_t> data(rows.size() * stride, 0xAB); // padding holds garbage
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            for (int i = 0; i < bytes; ++i) {
                // 0xf800 in two bytes becomes 00 f8 with the low byte first (shifts 0, 8) and f8
                // 00 otherwise (shifts 8, 0).
                const int shift = 8 * (lsbFirst ? i : bytes - 1 - i);
                data[y * stride + x * bytes + i] = std::uint8_t(rows[y][x] >> shift);
            }
        }
    }
    return data;
}

} // namespace

// Each channel is fully on or off, so 5- and 6-bit channels can express the expected colours
// exactly too.
TEST(ZPixmap, ConvertsEveryServerLayoutToTheSameColours)
{
    // Two rows of three pixels: white, black, a colour, and three more.
    const QRgb expected[2][3] = {{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)},
                                 {qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)}};
    struct Case {
        const char *what;
        PixelFormat format;
        int bytes;
        int stride;
        std::vector<std::vector<std::uint32_t>> pixels;
    };
    // The masks apply to the assembled pixel value, not to bytes in memory, so both byte orders
    // share masks and pixel numbers.
    const PixelFormat rgb565{16, true, 0xf800, 0x07e0, 0x001f};
    const PixelFormat rgb565msb{16, false, 0xf800, 0x07e0, 0x001f};
    const Case cases[] = {
        {"32 bits, little end first",
         {32, true, 0xff0000, 0xff00, 0xff},
         4,
         12,
         {{0xffffff, 0x000000, 0xff0000}, {0x00ff00, 0x0000ff, 0xffff00}}},
        {"32 bits with garbage in the pad byte",
         {32, true, 0xff0000, 0xff00, 0xff},
         4,
         16,
         {{0x12ffffff, 0x34000000, 0x56ff0000}, {0x7800ff00, 0x9a0000ff, 0xbcffff00}}},
        {"32 bits, big end first",
         {32, false, 0xff0000, 0xff00, 0xff},
         4,
         12,
         {{0xffffff, 0x000000, 0xff0000}, {0x00ff00, 0x0000ff, 0xffff00}}},
        {"32 bits, blue in the high byte",
         {32, true, 0x0000ff, 0x00ff00, 0xff0000},
         4,
         12,
         {{0xffffff, 0x000000, 0x0000ff}, {0x00ff00, 0xff0000, 0x00ffff}}},
        {"24 bits packed, rows padded to 4 bytes",
         {24, true, 0xff0000, 0xff00, 0xff},
         3,
         12,
         {{0xffffff, 0x000000, 0xff0000}, {0x00ff00, 0x0000ff, 0xffff00}}},
        {"16 bits 5-6-5", rgb565, 2, 8, {{0xffff, 0x0000, 0xf800}, {0x07e0, 0x001f, 0xffe0}}},
        {"16 bits 5-6-5, big end first", rgb565msb, 2, 6, {{0xffff, 0x0000, 0xf800}, {0x07e0, 0x001f, 0xffe0}}},
    };
    for (const Case &c : cases) {
        const auto data = pack(c.pixels, c.bytes, c.format.lsbFirst, c.stride);
        // Copied, and converted inside a block the image takes over (as a reply).
        auto *block = static_cast<std::uint8_t *>(std::malloc(32 + data.size()));
        ASSERT_NE(block, nullptr);
        std::memcpy(block + 32, data.data(), data.size());
        // Neither call is told the stride, so it has to follow from length and height: 32 bytes
        // over 2 rows make 16 per row, though three pixels fill only 12.
        const QImage images[] = {
            platform::fromZPixmap(data.data(), qsizetype(data.size()), 3, 2, c.format),
            platform::adoptZPixmap(block, block + 32, qsizetype(data.size()), 3, 2, c.format),
        };
        for (const QImage &image : images) {
            ASSERT_FALSE(image.isNull()) << c.what;
            EXPECT_EQ(image.format(), QImage::Format_RGB32) << c.what;
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(image.pixel(x, y), expected[y][x]) << c.what << " at " << x << "," << y;
            }
        }
    }
}

TEST(ZPixmap, ScalesNarrowChannelsToTheFullRange)
{
    // 5-bit red 16 of 31 and 6-bit green 32 of 63: the nearest 8-bit values.
    const std::vector<std::uint8_t> data = pack({{(16u << 11) | (32u << 5) | 1u}}, 2, true, 4);
    const QImage image
        = platform::fromZPixmap(data.data(), qsizetype(data.size()), 1, 1, {16, true, 0xf800, 0x07e0, 0x001f});
    ASSERT_FALSE(image.isNull());
    // Adding half the divisor rounds to nearest: 4095 / 31 gives 132, where truncating 4080 / 31
    // would give 131.
    EXPECT_EQ(qRed(image.pixel(0, 0)), (16 * 255 + 15) / 31);
    EXPECT_EQ(qGreen(image.pixel(0, 0)), (32 * 255 + 31) / 63);
    EXPECT_EQ(qBlue(image.pixel(0, 0)), (1 * 255 + 15) / 31);
}

TEST(ZPixmap, RefusesDataThatDoNotFitTheFormat)
{
    const std::vector<std::uint8_t> data(4 * 3 * 2);
    // The defaults must mean four bytes per pixel: at two, the first case's 12-byte rows would
    // hold its four pixels.
    const PixelFormat rgb32;
    struct Case {
        const char *what;
        qsizetype length;
        int width, height;
        PixelFormat format;
    };
    // 24 bytes suit 3 by 2 pixels at 32 bits, and each case breaks one thing from there.
    const Case cases[] = {
        {"rows shorter than the width", 24, 4, 2, rgb32},
        {"length not a whole number of rows", 23, 3, 2, rgb32},
        {"8 bits per pixel", 24, 3, 2, {8, true, 0xe0, 0x1c, 0x03}},
        {"no rows", 24, 3, 0, rgb32},
        {"no columns", 24, 0, 2, rgb32},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(platform::fromZPixmap(data.data(), c.length, c.width, c.height, c.format).isNull()) << c.what;
        auto *block = static_cast<std::uint8_t *>(std::malloc(data.size()));
        ASSERT_NE(block, nullptr);
        // No free follows although the image is null: the block counts as handed over with the
        // call.
        EXPECT_TRUE(platform::adoptZPixmap(block, block, c.length, c.width, c.height, c.format).isNull()) << c.what;
    }
}

TEST(ZPixmap, TakesTheCommonLayoutOverWithoutTouchingAPixel)
{
    // 0xXXRRGGBB words in this host's byte order, garbage in the pad byte.
    const std::uint32_t words[2] = {0x12345678u, 0xab00ff80u};
    auto *block = static_cast<std::uint8_t *>(std::malloc(16 + sizeof words));
    ASSERT_NE(block, nullptr);
    std::memcpy(block + 16, words, sizeof words);
    // Following the host's byte order makes the words valid RGB32 as they stand, on either kind of
    // machine.
    const PixelFormat host{32, std::endian::native == std::endian::little, 0xff0000, 0xff00, 0xff};
    const QImage image = platform::adoptZPixmap(block, block + 16, qsizetype(sizeof words), 2, 1, host);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // An equal address shows that nothing was copied; constBits() is used because bits() may
    // detach and return a new buffer.
    EXPECT_EQ(image.constBits(), block + 16);
    EXPECT_EQ(std::memcmp(image.constBits(), words, sizeof words), 0);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x34, 0x56, 0x78));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0x00, 0xff, 0x80));
}
