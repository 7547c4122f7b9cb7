#include "placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A 1440 × 900 screen with a 25-point bar at the top (y up: the visible frame starts at 25).
const Screen laptop{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}};
// A second screen to the right of it, whose visible frame spares a 40-point panel at the top.
const Screen monitor{{{1440, 0}, {1920, 1080}}, {{1440, 0}, {1920, 1040}}};

std::string show(Point p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

} // namespace

TEST(Placement, KeepsTheDisplayInsideTheVisibleFrame)
{
    struct Case {
        const char *what;
        Point requested;
        Point expected;
    };
    const Case cases[] = {
        {"the default place fits as it is", {1394, 397}, {1394, 397}},
        {"beyond the top right corner: highest and rightmost allowed", {2000, 2000}, {1412, 787}},
        {"the screen's corner: card touches the left edge and the visible bottom", {0, 0}, {368, 32}},
        {"far below and left, outside every screen", {-5000, -5000}, {368, 32}},
        {"an infinite request still lands on the screen", {std::numeric_limits<double>::infinity(), 500}, {1412, 500}},
        {"not a number takes the lower bound", {std::nan(""), std::nan("")}, {368, 32}},
    };
    for (const Case &c : cases) {
        const std::optional<Point> kept = clampOrigin(c.requested, {laptop}, laptop);
        ASSERT_TRUE(kept) << c.what;
        EXPECT_EQ(*kept, c.expected) << c.what << ": got " << show(*kept);
    }
}

TEST(Placement, ChoosesTheScreenUnderTheHandlesCentre)
{
    struct Case {
        const char *what;
        std::vector<Screen> screens;
        Point requested;
        Point expected;
    };
    const Case cases[] = {
        {"centre on the second screen: clamped to its visible frame, not the main screen's",
         {laptop, monitor},
         {3000, 1000},
         {3000, 927}},
        {"the centre on the shared edge belongs to the screen whose minimum edge it is",
         {laptop, monitor},
         {1426, 400},
         {1808, 400}},
        {"one point left of that edge it is still on the first screen", {laptop, monitor}, {1425, 400}, {1412, 400}},
        {"centre on no screen: the main screen decides", {laptop, monitor}, {5000, 400}, {1412, 400}},
        {"overlapping screens: the first in the list wins",
         {monitor, Screen{{{1440, 0}, {800, 600}}, {{1440, 0}, {800, 600}}}},
         {1500, 100},
         {1808, 100}},
    };
    for (const Case &c : cases) {
        const std::optional<Point> kept = clampOrigin(c.requested, c.screens, laptop);
        ASSERT_TRUE(kept) << c.what;
        EXPECT_EQ(*kept, c.expected) << c.what << ": got " << show(*kept);
    }
}

TEST(Placement, WithoutAnyScreenNothingIsPlaced)
{
    EXPECT_FALSE(clampOrigin({100, 100}, {}, std::nullopt));
    EXPECT_FALSE(clampOrigin({5000, 5000}, {laptop}, std::nullopt))
        << "the centre is on no screen and there is no main screen";
    EXPECT_TRUE(clampOrigin({100, 100}, {}, laptop)) << "the main screen alone is enough";
}

TEST(Placement, OnATinyVisibleFrameTheUpperBoundWins)
{
    // 300 wide (less than 396) and 100 high (less than 120): the bounds cross.
    const Screen tiny{{{0, 0}, {300, 100}}, {{0, 0}, {300, 100}}};
    const std::optional<Point> kept = clampOrigin({150, 50}, {tiny}, tiny);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (Point{272, -13}))
        << "the handle stays on screen; the card reaches past the left and bottom edges";
}

TEST(Placement, CardAndClickPanelHangOffTheHandle)
{
    const Point handle{1394, 397};
    EXPECT_EQ(cardOrigin(handle), (Point{1026, 390}));
    EXPECT_EQ(clickOrigin(handle, false), (Point{1311, 455})) << "over the kind badge";
    EXPECT_EQ(clickOrigin(handle, true), (Point{1038, 455})) << "over the permission request";
    EXPECT_EQ(clickSize(false), (Size{66, 34}));
    EXPECT_EQ(clickSize(true), (Size{162, 34}));
}

TEST(Placement, FirstLaunchStartsBesideTheRightEdge)
{
    EXPECT_EQ(startPoint(Rect{{0, 0}, {1440, 900}}), (Point{1394, 397}));
    EXPECT_EQ(startPoint(laptop.visibleFrame), (Point{1394, 409.5}));
}

TEST(StoredPoint, WritesTheBracedForm)
{
    EXPECT_EQ(stringFromPoint({1394, 397}), QStringLiteral("{1394, 397}"));
    EXPECT_EQ(stringFromPoint({-12.5, 0}), QStringLiteral("{-12.5, 0}"));
}

TEST(StoredPoint, ReadsBackExactlyWhatWasWritten)
{
    const Point points[] = {
        {100, 200}, {1394, 397}, {-5.5, 0.1}, {1e21, -3e-7}, {2.0 / 3.0, 1e-300}, {0, 123456789.123456789},
    };
    for (const Point &p : points) {
        const QString text = stringFromPoint(p);
        const std::optional<Point> back = pointFromString(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(*back, p) << text.toStdString();
    }
}

TEST(StoredPoint, ReadsLenientlyAndTextWithoutAPlaceGivesNothing)
{
    struct Case {
        const char *text;
        std::optional<Point> expected;
    };
    const Case cases[] = {
        {"{100, 200}", Point{100, 200}},
        {"{100,200}", Point{100, 200}},
        {"  { 7 , -8 }  ", Point{7, -8}},
        {"{3.5e2, .25}", Point{350, 0.25}},
        {"x=3;y=4;z=5", Point{3, 4}},
        {"{-, e5, 1e}", Point{5, 1}},
        // No place: the default one is used instead.
        {"{12}", std::nullopt},
        {"garbage", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
        {"{nan, nan}", std::nullopt},
        {"{nan, inf}", std::nullopt},
        {"{1e999, -1e999}", std::nullopt},
        {"{5, 1e999}", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<Point> p = pointFromString(QString::fromUtf8(c.text));
        EXPECT_EQ(p.has_value(), c.expected.has_value()) << c.text;
        if (p && c.expected) {
            EXPECT_EQ(*p, *c.expected) << c.text << ": got " << show(*p);
        }
    }
}

// The display never lies over the game's level display: it moves up past it, or right of
// it where there is no room above, and stays where it is when nothing is in the way.
TEST(Placement, KeepsTheDisplayClearOfTheLevelDisplay)
{
    // A 1280 × 720 game window 20 points below the top: its 288 × 216 corner, y up.
    const Rect corner{{0, 160}, {288, 216}};
    const Rect high{{0, 684}, {288, 216}}; // a game at the top of the screen
    struct Case {
        const char *what;
        Point requested;
        Rect area;
        std::optional<Point> expected;
    };
    const Case cases[] = {
        {"the default place is clear", {1394, 397}, corner, Point{1394, 397}},
        {"just beside it is clear", {288 + 368, 200}, corner, Point{288 + 368, 200}},
        {"over it: up until 8 points above", {400, 200}, corner, Point{400, 391}},
        {"the handle's top reaching into it", {400, 60}, corner, Point{400, 391}},
        {"no room above: to its right", {400, 700}, high, Point{664, 700}},
        {"the whole screen: nowhere clear", {400, 200}, Rect{{0, 0}, {1440, 900}}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<Point> got = clearOf(c.requested, c.area, {laptop}, laptop);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.what << ": got " << show(*got);
            const Rect frame = displayFrame(*got);
            const bool apart = frame.maxX() <= c.area.minX() || c.area.maxX() <= frame.minX()
                || frame.maxY() <= c.area.minY() || c.area.maxY() <= frame.minY();
            EXPECT_TRUE(apart) << c.what;
        }
    }
}
