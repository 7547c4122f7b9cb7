#include "hud.h"
#include "hud_detail.h"
#include "hud_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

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
    int nearest;       // the fixture's nearest digit ...
    int nearestDistance;
    int runnerUp;      // ... and its runner-up
    int runnerUpDistance;
    std::optional<int> expected;
};

void PrintTo(const CellCase &c, std::ostream *os)
{
    *os << c.name;
}

class Classify : public ::testing::TestWithParam<CellCase> {};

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
    const char *text;    // the digits drawn
    int bright0;         // band 0/1 samples set to 255 (on a blank band; -1 leaves the band as drawn)
    int bright1;
    int bright2;         // band 2 samples set to 255 ...
    int dark2;           // ... then the next ones set to `darkValue`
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

class Bands : public ::testing::TestWithParam<BandCase> {};

TEST_P(Bands, TwoOrThreeDigits)
{
    const BandCase c = GetParam();
    const Placement display{c.text, 1.0, 20, 100};
    HudImage image = flatWith(display);
    for (int i = 0; i < c.bright0; ++i) {
        Point p = bandSample(display, 0, i);
        image.setGrey(p.x, p.y, 255);
    }
    for (int i = 0; i < c.bright1; ++i) {
        Point p = bandSample(display, 1, i);
        image.setGrey(p.x, p.y, 255);
    }
    for (int i = 0; i < c.bright2 + c.dark2; ++i) {
        Point p = bandSample(display, 2, i);
        image.setGrey(p.x, p.y, i < c.bright2 ? 255 : static_cast<std::uint8_t>(c.darkValue));
    }

    const HUD::detail::Plane plane = HUD::detail::whiteness(image.view());
    const std::optional<HUD::detail::Label> label = HUD::detail::findLabel(plane);
    ASSERT_TRUE(label);
    ASSERT_EQ(label->scale, 1.0);
    ASSERT_EQ(label->column, 20);
    ASSERT_EQ(label->row, 100);
    EXPECT_EQ(HUD::detail::digitCount(plane, *label), c.expectedCount);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, Bands,
    ::testing::Values(BandCase{"DimBand2", "12", 0, 0, 0, 0, 0, 2},
                      BandCase{"TwoBright30Black", "12", 0, 0, 2, 30, 0, 2},
                      BandCase{"TwoBright31Black", "12", 0, 0, 2, 31, 0, 0},
                      BandCase{"Black9Counts", "12", 0, 0, 0, 31, 9, 0},
                      BandCase{"Black10DoesNot", "12", 0, 0, 0, 31, 10, 2},
                      BandCase{"ThreeBright", "12", 0, 0, 3, 0, 0, 3},
                      BandCase{"ThreeBrightRestBlack", "12", 0, 0, 3, 147, 0, 3},
                      BandCase{"ThirdDigitDrawn", "123", 0, 0, 0, 0, 0, 3},
                      BandCase{"EightBrightEach", "", 8, 8, 0, 0, 0, 2},
                      BandCase{"SevenInBand0", "", 7, 8, 0, 0, 0, 0},
                      BandCase{"SevenInBand1", "", 8, 7, 0, 0, 0, 0},
                      BandCase{"OneDigitOnly", "7", 0, 0, 0, 0, 0, 0}),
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

// The band rule decides the level read: a near-black third band ends the reading.
TEST(Bands, NearBlackThirdBandGivesNoLevel)
{
    const Placement display{"12", 1.0, 20, 100};
    for (auto [dark, expected] : {std::pair{30, 12}, std::pair{31, 0}}) {
        HudImage image = flatWith(display);
        for (int i = 0; i < 2 + dark; ++i) {
            Point p = bandSample(display, 2, i);
            image.setGrey(p.x, p.y, i < 2 ? 255 : 0);
        }
        EXPECT_EQ(HUD::level(image.view()), expected) << dark << " near-black samples";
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
