#include "hud/core/hud.h"
#include "hud/core/hud_detail.h"
#include "hud_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

using hudtest::flatWith;
using hudtest::Placement;
using hudtest::samplePixel;

namespace {

HUD::detail::Cells cellsOf(std::string_view text)
{
    HUD::detail::Cells cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = text[i] - '0';
    return cells;
}

int distance(const HUD::detail::Cells &cells, int digit)
{
    int sum = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        int d = cells[i] - HUD::digits()[static_cast<std::size_t>(digit)][i];
        sum += d * d;
    }
    return sum;
}

// ---------------------------------------------------------------------------------------
// The templates tell the digits apart under the classifier's own limits.

TEST(Classify, EachTemplateIsItsOwnDigit)
{
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(HUD::detail::classify(HUD::digits()[static_cast<std::size_t>(d)]), d);
}

// ---------------------------------------------------------------------------------------
// The nearest template must be nearer than 175 and at least 23 nearer than the runner-up.

struct CellCase {
    const char *name;
    const char *cells;
    int nearest; // the fixture's nearest digit ...
    int nearestDistance;
    int runnerUp; // ... and its runner-up
    int runnerUpDistance;
    std::optional<int> expected;
};

void PrintTo(const CellCase &c, std::ostream *os)
{
    *os << c.name;
}

class Classify : public ::testing::TestWithParam<CellCase> { };

TEST_P(Classify, DistanceAndMarginLimits)
{
    const CellCase c = GetParam();
    const HUD::detail::Cells cells = cellsOf(c.cells);
    // The fixture is what it claims to be.
    ASSERT_EQ(distance(cells, c.nearest), c.nearestDistance);
    ASSERT_EQ(distance(cells, c.runnerUp), c.runnerUpDistance);
    for (int d = 0; d < 10; ++d) {
        if (d != c.nearest && d != c.runnerUp) {
            ASSERT_GT(distance(cells, d), c.runnerUpDistance) << "digit " << d;
        }
    }

    EXPECT_EQ(HUD::detail::classify(cells), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Classify,
    ::testing::Values(
        CellCase{"Distance174Accepted", "0640600300017000070000700007000170580300", 1, 174, 7, 457, 1},
        CellCase{"Distance175Rejected", "0463005700020000070000740007000170600308", 1, 175, 7, 476, std::nullopt},
        CellCase{"Margin22Rejected", "2886071090610406885061070700806318015520", 6, 25, 8, 47, std::nullopt},
        CellCase{"Margin23Accepted", "2986071090800106517081080800806318015620", 6, 59, 0, 82, 6},
        CellCase{"EqualBestRejected", "4886071090610304885061070700606218015420", 6, 34, 8, 34, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The digit count from the three bands right of the label (rows 4-18 of the frame).

struct BandCase {
    const char *name;
    const char *text; // the digits drawn (a space leaves its place empty)
    int bright0; // band 0 samples set to 255 (on a blank band; -1 leaves the band as drawn)
    int bright1; // band 1 samples set to 255 ...
    int dark1; // ... then the next ones set to `darkValue`
    int bright2; // band 2 the same way
    int dark2;
    int darkValue;
    int expectedCount;
};

// Band samples in the order x = 28 + 10 b ... (outer), y = 4 ... 18 (inner).
Point bandSample(const Placement &p, int band, int index)
{
    return samplePixel(p, 28 + 10 * band + index / 15, 4 + index % 15);
}

void PrintTo(const BandCase &c, std::ostream *os)
{
    *os << c.name;
}

// Sets the first `bright` samples of `band` to 255 and the next `dark` ones to `darkValue`.
void markBand(HudImage &image, const Placement &display, int band, int bright, int dark, int darkValue)
{
    for (int i = 0; i < bright + dark; ++i) {
        Point p = bandSample(display, band, i);
        image.setGrey(p.x, p.y, i < bright ? 255 : static_cast<std::uint8_t>(darkValue));
    }
}

class Bands : public ::testing::TestWithParam<BandCase> { };

TEST_P(Bands, OneTwoOrThreeDigits)
{
    const BandCase c = GetParam();
    const Placement display{c.text, 1.0, 20, 100};
    HudImage image = flatWith(display);
    markBand(image, display, 0, c.bright0, 0, 0);
    markBand(image, display, 1, c.bright1, c.dark1, c.darkValue);
    markBand(image, display, 2, c.bright2, c.dark2, c.darkValue);

    const HUD::detail::Plane plane = HUD::detail::whiteness(image.view());
    const std::optional<HUD::detail::Label> label = HUD::detail::findLabel(plane);
    ASSERT_TRUE(label);
    ASSERT_EQ(label->scale, 1.0);
    ASSERT_EQ(label->column, 20);
    ASSERT_EQ(label->row, 100);
    EXPECT_EQ(HUD::detail::digitCount(plane, *label), c.expectedCount);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, Bands,
                         ::testing::Values(BandCase{"DimBand2", "12", 0, 0, 0, 0, 0, 0, 2},
                                           BandCase{"TwoBright30Black", "12", 0, 0, 0, 2, 30, 0, 2},
                                           BandCase{"TwoBright31Black", "12", 0, 0, 0, 2, 31, 0, 0},
                                           BandCase{"Black9Counts", "12", 0, 0, 0, 0, 31, 9, 0},
                                           BandCase{"Black10DoesNot", "12", 0, 0, 0, 0, 31, 10, 2},
                                           BandCase{"ThreeBright", "12", 0, 0, 0, 3, 0, 0, 3},
                                           BandCase{"ThreeBrightRestBlack", "12", 0, 0, 0, 3, 147, 0, 3},
                                           BandCase{"ThirdDigitDrawn", "123", 0, 0, 0, 0, 0, 0, 3},
                                           BandCase{"EightBrightEach", "", 8, 8, 0, 0, 0, 0, 2},
                                           BandCase{"SevenInBand0", "", 7, 8, 0, 0, 0, 0, 0},
                                           BandCase{"EightInBand0Only", "", 8, 0, 0, 0, 0, 0, 1},
                                           BandCase{"OneDigitOnly", "7", 0, 0, 0, 0, 0, 0, 1},
                                           // After one digit, a mark too small for a digit
                                           // is no end of the number.
                                           BandCase{"OneDigitTwoBrightAfter", "7", 0, 2, 0, 0, 0, 0, 1},
                                           BandCase{"OneDigitThreeBrightAfter", "7", 0, 3, 0, 0, 0, 0, 0},
                                           BandCase{"SevenInBand1", "", 8, 7, 0, 0, 0, 0, 0},
                                           // A near-black band 1: the display may be cut off there.
                                           BandCase{"OneDigit30BlackAfter", "7", 0, 0, 30, 0, 0, 0, 1},
                                           BandCase{"OneDigit31BlackAfter", "7", 0, 0, 31, 0, 0, 0, 0},
                                           BandCase{"OneDigitBlack10After", "7", 0, 0, 31, 0, 0, 10, 1},
                                           // A digit after a gap: a stray mark, not a number.
                                           BandCase{"OneDigitTwoBrightInBand2", "7", 0, 0, 0, 2, 0, 0, 1},
                                           BandCase{"OneDigitThreeBrightInBand2", "7", 0, 0, 0, 3, 0, 0, 0},
                                           BandCase{"DigitsAroundAGap", "7 5", 0, 0, 0, 0, 0, 0, 0},
                                           BandCase{"DigitAfterAnEmptyBand0", " 5", 0, 0, 0, 0, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Row 19 of the frame is not part of the bands: bright samples there add nothing.
TEST(Bands, Row19IsNotCounted)
{
    const Placement display{"12", 1.0, 20, 100};
    HudImage image = flatWith(display);
    for (int x = 48; x < 58; ++x) {
        Point p = samplePixel(display, x, 19);
        image.setGrey(p.x, p.y, 255);
    }
    const HUD::detail::Plane plane = HUD::detail::whiteness(image.view());
    const auto label = HUD::detail::findLabel(plane);
    ASSERT_TRUE(label);
    EXPECT_EQ(HUD::detail::digitCount(plane, *label), 2);
}

// The band rule decides the level read: a near-black band after the last digit, or a
// stray mark beside a lone digit, ends the reading.
TEST(Bands, TheBandAfterTheLastDigitDecidesTheLevel)
{
    struct Case {
        const char *text;
        int band; // the band after the last digit
        int bright; // its first samples set to 255, then ...
        int dark; // ... these set to 0
        std::int64_t expected;
    };
    for (const Case &c :
         {Case{"12", 2, 2, 30, 12}, Case{"12", 2, 2, 31, 0}, Case{"7", 1, 2, 0, 7}, Case{"7", 1, 3, 0, 0},
          Case{"7", 1, 7, 0, 0}, Case{"7", 1, 0, 30, 7}, Case{"7", 1, 0, 31, 0}, Case{"4", 1, 2, 30, 4}}) {
        const Placement display{c.text, 1.0, 20, 100};
        HudImage image = flatWith(display);
        markBand(image, display, c.band, c.bright, c.dark, 0);
        EXPECT_EQ(HUD::level(image.view()), c.expected)
            << '"' << c.text << "\" with " << c.bright << " bright and " << c.dark << " near-black samples after it";
    }
}

// A digit of something else beside a lone digit: reaching into the two places after it,
// the reading is refused rather than taken as one digit or two; past them (beyond the
// display) it is no part of the level. In the second place exactly it is the level's.
TEST(Bands, ADigitNearTheLabelIsNotTakenForALevel)
{
    struct Case {
        int offset; // frame units right of the lone digit's place where a "3" is drawn
        std::int64_t expected;
    };
    for (const Case &c : {Case{0, 73}, Case{4, 0}, Case{7, 0}, Case{10, 0}, Case{13, 0}, Case{20, 7}}) {
        const Placement display{"7", 1.0, 20, 100};
        HudImage image = flatWith(display);
        // Only the digit: the same glyph drawn with its cells, no label of its own.
        const Placement other{"3", 1.0, display.x + 10 + c.offset, display.y};
        HudImage glyph = flatWith(other);
        for (int y = other.y; y < other.y + 23; ++y)
            for (int x = other.x + 28; x < std::min(other.x + 38, image.width); ++x) {
                const std::uint8_t *p = glyph.pixel(x, y);
                if (p[0] > 40)
                    image.setGrey(x, y, p[2]);
            }
        EXPECT_EQ(HUD::level(image.view()), c.expected) << "a 3 drawn " << c.offset << " units after the 7";
    }
}

// ---------------------------------------------------------------------------------------
// The cells of a drawn digit reproduce its template at every scale the renderer is used at.

TEST(Cells, DrawnDigitsGiveTheirTemplates)
{
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            const Placement display{std::string(3, digit), scale, 4, 60};
            const HudImage image = flatWith(display);
            const HUD::detail::Plane plane = HUD::detail::whiteness(image.view());
            const HUD::detail::Label label{231, scale, display.y, display.x};
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(HUD::detail::cells(plane, label, i), HUD::digits()[static_cast<std::size_t>(digit - '0')])
                    << "digit " << digit << " in place " << i << " at scale " << scale;
        }
    }
}

} // namespace

// The label search scores positions that pass its probes either one by one or sixteen
// side by side, rows bottom to top, and skips rows whose probe rows are dark throughout or
// whose brightest and darkest values rule out the best score; all must find the very same
// label (score, scale and position) as the plain search of every row, ties included,
// on scenes, on flat images holding two equal displays and on noise bright enough that
// most positions pass the probes.
TEST(LabelSearch, BlockScoringFindsWhatPlainScoringFinds)
{
    struct Case {
        std::string what;
        HudImage image;
        bool labelled; // a display is drawn: a label must be found
    };
    std::vector<Case> cases;
    for (const auto &[level, scale, seed] :
         {std::tuple{275, 1.0, 17u}, {48, 1.5, 3u}, {300, 2.0, 9u}, {187, 0.8, 5u}, {99, 1.25, 21u}}) {
        HudOptions options;
        options.scale = scale;
        options.seed = seed;
        cases.push_back({"scene, level " + std::to_string(level), renderHud(level, options), true});
    }
    HudImage twice = flatWith({"231", 1.0, 8, 150});
    hudtest::draw(twice, {"231", 1.0, 40, 150});
    cases.push_back({"two equal displays", twice, true});
    // A label where the search reaches furthest right (scale 4, column 48), the gap
    // furthest right of it lit: its score hangs on the last column the search reads.
    {
        const Placement reach{"275", 4.0, 48, 100};
        HudImage lit = flatWith(reach);
        int furthest = 0;
        for (const auto &[fx, fy] : HUD::gaps)
            furthest = std::max(furthest, fx);
        for (const auto &[fx, fy] : HUD::gaps) {
            if (fx == furthest) {
                const Point p = samplePixel(reach, fx, fy);
                lit.setGrey(p.x, p.y, 255);
            }
        }
        cases.push_back({"the furthest gap lit", lit, true});
    }
    // Clusters of label-like stamps side by side (so that many neighbouring positions
    // pass the probes), overlapping one another: each with a few weak ink points (2 to
    // 6, around the 3 allowed), the others of random brightness, gaps of random darkness.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        HudImage stamps = hudtest::flatImage();
        std::uint32_t x = seed * 2654435761u;
        auto next = [&x](int from, int to) {
            x = x * 1664525u + 1013904223u;
            return from + static_cast<int>((x >> 8) % static_cast<std::uint32_t>(to - from + 1));
        };
        auto set = [&stamps](Point p, int v) {
            std::uint8_t *px = stamps.rgba.data() + (static_cast<std::size_t>(p.y) * stamps.width + p.x) * 4;
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(v);
        };
        for (int cluster = 0; cluster < 12; ++cluster) {
            const int left = next(0, 36);
            const int top = next(0, 190);
            for (int k = 0; k < 12; ++k) {
                const Placement place{"", 1.0, left + next(0, 12), top};
                const int weak = next(2, 6);
                for (std::size_t i = 0; i < HUD::ink.size(); ++i) {
                    const bool probe = i == 1 || i == 13;
                    const int v = static_cast<int>(i) < weak + 2 && !probe ? next(60, 115) : next(116, 255);
                    set(samplePixel(place, HUD::ink[i].first, HUD::ink[i].second), v);
                }
                for (const auto &[fx, fy] : HUD::gaps)
                    set(samplePixel(place, fx, fy), next(0, 90));
            }
        }
        cases.push_back({"label-like stamps " + std::to_string(seed), stamps, false});
    }

    const auto expectSame = [](const std::optional<HUD::detail::Label> &found,
                               const std::optional<HUD::detail::Label> &expected, const std::string &what) {
        ASSERT_EQ(found.has_value(), expected.has_value()) << what;
        if (!expected)
            return;
        EXPECT_EQ(found->score, expected->score) << what;
        EXPECT_EQ(found->scale, expected->scale) << what;
        EXPECT_EQ(found->row, expected->row) << what;
        EXPECT_EQ(found->column, expected->column) << what;
    };
    for (const Case &c : cases) {
        const HUD::detail::Plane plane = HUD::detail::whiteness(c.image.view());
        const auto plain = HUD::detail::findLabel(plane, HUD::detail::Scoring::plain);
        const auto blocks = HUD::detail::findLabel(plane, HUD::detail::Scoring::blocks);
        if (c.labelled) {
            ASSERT_TRUE(plain.has_value()) << c.what;
        }
        expectSame(blocks, plain, c.what + " (blocks)");
        expectSame(HUD::detail::cornerLabel(c.image.view()), plain, c.what + " (the reader's own columns)");

        // The rows skipped as dark throughout hold no position that passes the probes.
        HUD::detail::Plane everyRow = plane;
        everyRow.rowMax.clear();
        expectSame(HUD::detail::findLabel(everyRow, HUD::detail::Scoring::blocks), plain, c.what + " (every row)");
        ASSERT_EQ(plane.rowMax.size(), static_cast<std::size_t>(plane.height)) << c.what;
        ASSERT_EQ(plane.rowMin.size(), static_cast<std::size_t>(plane.height)) << c.what;
        for (int r = 0; r < plane.height; ++r) {
            const auto row = plane.values.begin() + static_cast<std::ptrdiff_t>(r) * plane.width;
            EXPECT_EQ(plane.rowMax[static_cast<std::size_t>(r)], *std::max_element(row, row + plane.width))
                << c.what << ", row " << r;
            EXPECT_EQ(plane.rowMin[static_cast<std::size_t>(r)], *std::min_element(row, row + plane.width))
                << c.what << ", row " << r;
        }
    }
}

namespace {

// The reading of a crop through its whole whiteness plane, step by step.
std::int64_t readThroughWholePlane(const HudImage &image)
{
    const HUD::detail::Plane plane = HUD::detail::whiteness(image.view());
    const auto label = HUD::detail::findLabel(plane, HUD::detail::Scoring::plain);
    if (!label)
        return 0;
    const int count = HUD::detail::digitCount(plane, *label);
    std::int64_t level = 0;
    for (int i = 0; i < count; ++i) {
        const std::optional<int> digit = HUD::detail::classify(HUD::detail::cells(plane, *label, i));
        if (!digit || (i == 0 && *digit == 0))
            return 0;
        level = level * 10 + *digit;
    }
    return count > 0 && level <= 300 ? level : 0;
}

} // namespace

// The reader converts only the columns its label search reads and takes the digits right
// of the label from the pixels: it reads what the whole plane holds, up to the largest
// scale with the label as far right as it may lie, where the search reaches furthest.
TEST(Corner, ReadsAsItsWholePlaneReads)
{
    struct Case {
        std::int64_t level;
        double scale;
        int x;
        std::int64_t expected;
    };
    for (const Case &c : {Case{275, 4.0, 48, 275}, Case{300, 4.0, 0, 300}, Case{7, 4.0, 48, 7}, Case{188, 3.0, 48, 188},
                          Case{42, 2.5, 47, 42}, Case{123, 1.0, 48, 123}, Case{9, 1.8, 30, 9}, Case{275, 1.0, 49, 0}}) {
        HudOptions options;
        options.scale = c.scale;
        options.x = c.x;
        options.seed = std::uint64_t(c.level) + 3;
        const HudImage image = renderHud(c.level, options);
        EXPECT_EQ(HUD::level(image.view()), c.expected) << c.level << " at scale " << c.scale << ", column " << c.x;
        EXPECT_EQ(HUD::level(image.view()), readThroughWholePlane(image))
            << c.level << " at scale " << c.scale << ", column " << c.x;
    }
}
