#include "hud/core/hud.h"
#include "hud_fixture.h"
#include "hud_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using hudtest::draw;
using hudtest::flatImage;
using hudtest::flatWith;
using hudtest::Placement;
using hudtest::samplePixel;

namespace {

std::int64_t readLevel(const HudImage &image)
{
    return HUD::level(image.view());
}

// ---------------------------------------------------------------------------------------
// Every level the reader accepts, over the game-like scene, at the common window scales.

class EveryLevel : public ::testing::TestWithParam<double> { };

TEST_P(EveryLevel, ReadsBackOverGameScene)
{
    const double scale = GetParam();
    const int frameHeight = static_cast<int>(23 * scale);
    for (std::int64_t level = 1; level <= 300; ++level) {
        HudOptions options;
        options.scale = scale;
        options.seed = static_cast<std::uint64_t>(level) * 7919u + static_cast<std::uint64_t>(scale * 100);
        options.x = static_cast<int>(level % 49);
        options.y = 8 + static_cast<int>((level * 37) % (216 - frameHeight - 16));
        EXPECT_EQ(readLevel(renderHud(level, options)), level)
            << "scale " << scale << " at (" << options.x << ", " << options.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, EveryLevel, ::testing::Values(1.0, 1.25, 1.5, 2.0));

// ---------------------------------------------------------------------------------------
// What the digits spell.

struct SpelledCase {
    const char *text;
    std::int64_t expected;
};

void PrintTo(const SpelledCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" -> " << c.expected;
}

class Spelled : public ::testing::TestWithParam<SpelledCase> { };

TEST_P(Spelled, GivesLevelOnlyInRangeWithoutLeadingZero)
{
    const SpelledCase c = GetParam();
    HudOptions options;
    options.seed = 42;
    EXPECT_EQ(readLevel(renderDigits(c.text, options)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Spelled,
                         ::testing::Values(SpelledCase{"10", 10}, SpelledCase{"300", 300}, SpelledCase{"105", 105},
                                           SpelledCase{"100", 100}, SpelledCase{"250", 250}, SpelledCase{"05", 0},
                                           SpelledCase{"00", 0}, SpelledCase{"012", 0}, SpelledCase{"301", 0},
                                           SpelledCase{"999", 0}, SpelledCase{"1", 1}, SpelledCase{"5", 5},
                                           SpelledCase{"9", 9}, SpelledCase{"0", 0}, SpelledCase{"7 5", 0},
                                           SpelledCase{"099", 0}, SpelledCase{"", 0}),
                         [](const auto &info) {
                             std::string name = "Text" + std::string(info.param.text);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------------------
// Image size: nothing smaller than 60 × 23 is examined; at exactly that size the frame
// fits at scales 1.0 (one position), 0.8 and 0.9 only.

struct SizeCase {
    int width;
    int height;
    Placement display;
    std::int64_t expected;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height << " \"" << c.display.text << "\" at scale " << c.display.scale;
}

class ImageSize : public ::testing::TestWithParam<SizeCase> { };

TEST_P(ImageSize, SmallestSearchedImage)
{
    const SizeCase c = GetParam();
    EXPECT_EQ(readLevel(flatWith(c.display, c.width, c.height)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ImageSize,
    ::testing::Values(SizeCase{60, 23, {"275", 1.0, 0, 0}, 275}, SizeCase{60, 23, {"275", 0.8, 5, 2}, 275},
                      SizeCase{60, 23, {"275", 0.9, 3, 1}, 275}, SizeCase{60, 23, {"48", 0.8, 11, 4}, 48},
                      // The same 0.8 display, one column or one row short of the minimum.
                      SizeCase{59, 23, {"275", 0.8, 5, 2}, 0}, SizeCase{60, 22, {"275", 0.8, 5, 1}, 0},
                      SizeCase{59, 23, {"48", 0.8, 11, 4}, 0}),
    [](const auto &info) {
        const SizeCase &c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "_Scale"
            + std::to_string(static_cast<int>(c.display.scale * 100)) + "_Text" + c.display.text;
    });

// ---------------------------------------------------------------------------------------
// Only the bottom-left 288 × 216 pixels are read.

struct CornerCase {
    const char *name;
    void (*change)(HudImage &);
    std::int64_t expected;
};

void fillRect(HudImage &image, int x0, int y0, int x1, int y1, std::uint8_t v)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            image.setGrey(x, y, v);
}

void PrintTo(const CornerCase &c, std::ostream *os)
{
    *os << c.name;
}

class CropCorner : public ::testing::TestWithParam<CornerCase> { };

// A 400 × 300 image: the crop is columns 0-287 and rows 84-299. The display for 123
// sits in the crop at image row 234.
TEST_P(CropCorner, OnlyBottomLeftCornerMatters)
{
    const CornerCase c = GetParam();
    HudOptions options;
    options.width = 400;
    options.height = 300;
    options.x = 10;
    options.y = 150;
    options.seed = 3;
    HudImage image = renderHud(123, options);
    ASSERT_EQ(readLevel(image), 123);
    c.change(image);
    EXPECT_EQ(readLevel(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Intruders, CropCorner,
    ::testing::Values(CornerCase{"WhiteRightOfColumn287",
                                 [](HudImage &im) { fillRect(im, 288, 0, im.width, im.height, 255); }, 123},
                      CornerCase{"WhiteAboveRow84", [](HudImage &im) { fillRect(im, 0, 0, im.width, 84, 255); }, 123},
                      CornerCase{"BlackAboveRow84", [](HudImage &im) { fillRect(im, 0, 0, im.width, 84, 0); }, 123},
                      // An upper display at the same scale would win; above the crop it is never seen ...
                      CornerCase{"DisplayAboveCrop",
                                 [](HudImage &im) {
                                     draw(im, {"234", 1.0, 10, 40});
                                 },
                                 123},
                      CornerCase{"DisplayRightOfCrop",
                                 [](HudImage &im) {
                                     draw(im, {"234", 1.0, 300, 200});
                                 },
                                 123},
                      // ... while the same display inside the crop, upper than the first, is read.
                      CornerCase{"DisplayInsideCrop",
                                 [](HudImage &im) {
                                     draw(im, {"234", 1.0, 10, 90});
                                 },
                                 234}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The frame's origin is searched in crop columns 0-48 only.

struct ColumnCase {
    double scale;
    int x;
    std::int64_t expected;
};

void PrintTo(const ColumnCase &c, std::ostream *os)
{
    *os << "scale " << c.scale << " column " << c.x;
}

class LabelColumn : public ::testing::TestWithParam<ColumnCase> { };

TEST_P(LabelColumn, OriginRightOfColumn48IsNotFound)
{
    const ColumnCase c = GetParam();
    EXPECT_EQ(readLevel(flatWith({"275", c.scale, c.x, 60})), c.expected) << "scale " << c.scale << " x " << c.x;
}

INSTANTIATE_TEST_SUITE_P(Columns, LabelColumn,
                         ::testing::Values(ColumnCase{1.0, 0, 275}, ColumnCase{1.0, 48, 275}, ColumnCase{1.0, 49, 0},
                                           ColumnCase{1.0, 120, 0}, ColumnCase{1.5, 48, 275}, ColumnCase{1.5, 51, 0},
                                           ColumnCase{2.0, 48, 275}, ColumnCase{2.0, 51, 0}, ColumnCase{1.25, 48, 275},
                                           ColumnCase{1.25, 100, 0}),
                         [](const auto &info) {
                             return "Scale" + std::to_string(static_cast<int>(info.param.scale * 100)) + "_Column"
                                 + std::to_string(info.param.x);
                         });

// ---------------------------------------------------------------------------------------
// Two labels scoring alike: the first found wins (scale list order, then the upper row,
// then the left column); a later one must score strictly more.

// Lowers the label strokes of a display (whiteness 255) to `v`, leaving its digits.
void dimLabel(HudImage &image, const Placement &p, std::uint8_t v)
{
    const Point from = samplePixel(p, 0, 0);
    const Point to = samplePixel(p, 27, 22);
    for (int y = from.y; y <= to.y; ++y)
        for (int x = from.x; x <= to.x; ++x)
            if (image.pixel(x, y)[2] == 255)
                image.setGrey(x, y, v);
}

struct TieCase {
    const char *name;
    Placement first; // drawn first
    Placement second;
    int dimFirstTo; // 0: leave the first label as drawn
    std::int64_t expected;
};

void PrintTo(const TieCase &c, std::ostream *os)
{
    *os << c.name;
}

class Ties : public ::testing::TestWithParam<TieCase> { };

TEST_P(Ties, FirstFoundWinsEqualScores)
{
    const TieCase c = GetParam();
    HudImage image = flatImage();
    draw(image, c.first);
    draw(image, c.second);
    if (c.dimFirstTo > 0)
        dimLabel(image, c.first, static_cast<std::uint8_t>(c.dimFirstTo));
    EXPECT_EQ(readLevel(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Order, Ties,
    ::testing::Values(TieCase{"UpperRowWins", {"123", 1.0, 10, 120}, {"234", 1.0, 10, 30}, 0, 234},
                      TieCase{"UpperRowWinsDrawnFirst", {"234", 1.0, 10, 30}, {"123", 1.0, 10, 120}, 0, 234},
                      TieCase{"UpperRowWinsOverLeftColumn", {"123", 1.0, 0, 120}, {"234", 1.0, 40, 30}, 0, 234},
                      TieCase{"LeftColumnWins", {"12", 0.8, 0, 50}, {"34", 0.8, 48, 50}, 0, 12},
                      TieCase{"LeftColumnWinsOtherDigits", {"34", 0.8, 0, 50}, {"12", 0.8, 48, 50}, 0, 34},
                      TieCase{"EarlierScaleWinsOverUpperRow", {"123", 1.5, 10, 20}, {"234", 2.0, 10, 120}, 0, 234},
                      TieCase{"ScaleOneBeforeTwo", {"123", 2.0, 0, 10}, {"234", 1.0, 20, 150}, 0, 234},
                      TieCase{"LaterWinsWhenStrictlyBetter", {"234", 1.0, 10, 30}, {"123", 1.0, 10, 120}, 254, 123},
                      TieCase{
                          "LaterScaleWinsWhenStrictlyBetter", {"234", 2.0, 10, 120}, {"123", 1.5, 10, 20}, 250, 123}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The quick probes (ink points 1 and 13 at 105 or more) and the strong-ink rule (12 of
// the 15 ink points at 116 or more).

struct InkCase {
    const char *name;
    std::vector<std::pair<int, int>> inkValues; // (ink index, whiteness)
    std::int64_t expected;
};

void PrintTo(const InkCase &c, std::ostream *os)
{
    *os << c.name;
}

class InkRules : public ::testing::TestWithParam<InkCase> { };

TEST_P(InkRules, ProbesAndStrongPoints)
{
    const InkCase c = GetParam();
    const Placement display{"275", 1.0, 20, 100};
    HudImage image = flatWith(display);
    for (auto [k, v] : c.inkValues) {
        auto [fx, fy] = HUD::ink[static_cast<std::size_t>(k)];
        Point p = samplePixel(display, fx, fy);
        image.setGrey(p.x, p.y, static_cast<std::uint8_t>(v));
    }
    EXPECT_EQ(readLevel(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, InkRules,
    ::testing::Values(InkCase{"AsDrawn", {}, 275}, InkCase{"Probe1At104", {{1, 104}}, 0},
                      InkCase{"Probe1At105", {{1, 105}}, 275}, InkCase{"Probe13At104", {{13, 104}}, 0},
                      InkCase{"Probe13At105", {{13, 105}}, 275}, InkCase{"OtherPointDarkIsNoProbe", {{0, 0}}, 275},
                      InkCase{"TwelveStrong", {{0, 115}, {5, 115}, {9, 115}}, 275},
                      InkCase{"ElevenStrong", {{0, 115}, {5, 115}, {9, 115}, {11, 115}}, 0},
                      InkCase{"StrongAt116", {{0, 115}, {5, 115}, {9, 115}, {11, 116}}, 275},
                      // Probes passing at 105 are not strong.
                      InkCase{"ProbesWeakTwelveStrong", {{1, 105}, {13, 105}, {7, 115}}, 275},
                      InkCase{"ProbesWeakElevenStrong", {{1, 105}, {13, 105}, {7, 115}, {12, 115}}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Whiteness is the smallest of R, G and B; alpha plays no part.

struct ColourCase {
    const char *name;
    void (*change)(std::uint8_t *rgba);
    std::int64_t expected;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.name;
}

class Whiteness : public ::testing::TestWithParam<ColourCase> { };

TEST_P(Whiteness, SmallestChannelCounts)
{
    const ColourCase c = GetParam();
    HudOptions options;
    options.seed = 11;
    HudImage image = renderHud(275, options);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        c.change(&image.rgba[i]);
    EXPECT_EQ(readLevel(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Channels, Whiteness,
                         ::testing::Values(ColourCase{"Unchanged", [](std::uint8_t *) {}, 275},
                                           ColourCase{"TransparentAlpha", [](std::uint8_t *p) { p[3] = 0; }, 275},
                                           ColourCase{"RedBlueSwapped", [](std::uint8_t *p) { std::swap(p[0], p[2]); },
                                                      275},
                                           // A saturated orange rendition of the same display is bright but not white.
                                           ColourCase{"NoBlue", [](std::uint8_t *p) { p[2] = 0; }, 0},
                                           ColourCase{"NoGreen", [](std::uint8_t *p) { p[1] = 0; }, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Views the reader cannot use answer 0 without being read.

TEST(UnusableView, AnswersZero)
{
    HudImage image = renderHud(275);
    ASSERT_EQ(readLevel(image), 275);
    HUD::RgbaView view = image.view();

    HUD::RgbaView noData = view;
    noData.data = nullptr;
    EXPECT_EQ(HUD::level(noData), 0);

    HUD::RgbaView shortRows = view;
    shortRows.stride = view.width * 4 - 1;
    EXPECT_EQ(HUD::level(shortRows), 0);

    HUD::RgbaView negativeSize = view;
    negativeSize.width = -288;
    EXPECT_EQ(HUD::level(negativeSize), 0);
}

// A view whose rows run bottom to top in memory (negative stride) reads like the upright image.
TEST(UnusableView, NegativeStrideRunsRowsUpward)
{
    HudImage image = renderHud(187);
    std::vector<std::uint8_t> flipped(image.rgba.size());
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row));
    HUD::RgbaView view{flipped.data() + (image.height - 1) * row, image.width, image.height,
                       -static_cast<std::ptrdiff_t>(row)};
    EXPECT_EQ(HUD::level(view), 187);
}

} // namespace
