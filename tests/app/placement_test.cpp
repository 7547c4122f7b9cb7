#include "app/placement.h"
#include "default_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using platform::Point;
using platform::Rect;
using platform::Screen;
using platform::Size;

namespace {

// All in global screen coordinates, y growing downwards.
// The primary screen: 1440 × 900 with a 25-point panel along its top edge.
const Screen laptop{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}};
// A second screen to its right, tops aligned, with a 40-point panel along its bottom edge.
const Screen monitor{{{1440, 0}, {1920, 1080}}, {{1440, 0}, {1920, 1040}}};
// A screen above the primary one (negative y), and one below it.
const Screen above{{{0, -1080}, {1920, 1080}}, {{0, -1080}, {1920, 1080}}};
const Screen below{{{0, 900}, {1280, 1024}}, {{0, 900}, {1280, 1024}}};
// Where the handle starts on a 1440 × 900 screen.
const Point defaultHandle{double(defaultplace::handle.x()), double(defaultplace::handle.y())};

std::string show(Point p)
{
    std::ostringstream out;
    out << '(' << p.x << ", " << p.y << ')';
    return out.str();
}

} // namespace

TEST(Placement, KeepsTheDisplayInsideTheAvailableGeometry)
{
    // On the laptop the handle's origin may range over x 368..1412 and y 32..787: the card
    // 368 to its left, the card's top 7 above it clear of the panel, its bottom 113 below.
    struct Case {
        const char *what;
        Point requested;
        Point expected;
    };
    const Case cases[] = {
        {"the default place fits as it is", defaultHandle, defaultHandle},
        {"beyond the top right corner: below the panel and rightmost", {2000, -2000}, {1412, 32}},
        {"the screen's bottom left corner: card on the left edge, its bottom on the bottom edge", {0, 900}, {368, 787}},
        {"far below and left, outside every screen", {-5000, 5000}, {368, 787}},
        {"an infinite request still lands on the screen", {std::numeric_limits<double>::infinity(), 500}, {1412, 500}},
        {"not a number takes the left and the bottom bound", {std::nan(""), std::nan("")}, {368, 787}},
    };
    for (const Case &c : cases) {
        const std::optional<Point> kept = clampOrigin(c.requested, {laptop}, laptop);
        ASSERT_TRUE(kept) << c.what;
        EXPECT_EQ(*kept, c.expected) << c.what << ": got " << show(*kept);
    }
}

TEST(Placement, ChoosesTheScreenUnderTheHandlesCentre)
{
    // The handle's centre lies 14 right of its origin and 53 below it.
    struct Case {
        const char *what;
        std::vector<Screen> screens;
        Point requested;
        Point expected;
    };
    const Case cases[] = {
        {"centre on the second screen: kept above its bottom panel, not on the main screen",
         {laptop, monitor},
         {3000, 1000},
         {3000, 927}},
        {"the centre on the shared edge belongs to the screen whose left edge it is",
         {laptop, monitor},
         {1426, 400},
         {1808, 400}},
        {"one point left of that edge it is still on the first screen", {laptop, monitor}, {1425, 400}, {1412, 400}},
        {"centre on no screen: the main screen decides", {laptop, monitor}, {5000, 400}, {1412, 400}},
        {"overlapping screens: the first in the list wins",
         {monitor, Screen{{{1440, 0}, {800, 600}}, {{1440, 0}, {800, 600}}}},
         {1500, 100},
         {1808, 100}},
        {"on the screen above the primary one, at its bottom edge", {laptop, above}, {1000, -100}, {1000, -113}},
        {"the centre on the seam belongs to the screen whose top edge it is", {laptop, above}, {1000, -53}, {1000, 32}},
        {"one point above the seam it is on the screen above", {laptop, above}, {1000, -54}, {1000, -113}},
        {"on the screen below the primary one, at its bottom edge", {laptop, below}, {500, 1860}, {500, 1811}},
        {"on the screen below, near its top: the card's top stays on it", {laptop, below}, {500, 850}, {500, 907}},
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

TEST(Placement, OnATinyAreaTheHandleAndTheCardsTopStayOnIt)
{
    // 300 wide (less than 396) and 100 high (less than 120): the bounds cross.
    const Screen tiny{{{0, 0}, {300, 100}}, {{0, 0}, {300, 100}}};
    const std::optional<Point> kept = clampOrigin({150, 50}, {tiny}, tiny);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (Point{272, 7})) << "the card reaches past the left and bottom edges";
}

TEST(Placement, CardAndClickPanelHangOffTheHandle)
{
    const Point handle = defaultHandle;
    EXPECT_EQ(cardOrigin(handle), (Point{1026, 390}));
    EXPECT_EQ(clickOrigin(handle, false), (Point{1311, 411})) << "over the kind badge";
    EXPECT_EQ(clickOrigin(handle, true), (Point{1038, 411})) << "over the note that the game window cannot be read";
    EXPECT_EQ(clickSize(false), (Size{66, 34}));
    EXPECT_EQ(clickSize(true), (Size{300, 34}));
    EXPECT_EQ(displayFrame(handle), (Rect{{1026, 390}, {396, 120}}));
}

TEST(Placement, FirstLaunchStartsBesideTheRightEdge)
{
    EXPECT_EQ(startPoint(Rect{{0, 0}, {1440, 900}}), defaultHandle);
    EXPECT_EQ(startPoint(laptop.available), (Point{1394, 409.5})) << "centred below the panel";
    EXPECT_EQ(startPoint(above.available), (Point{1874, -593})) << "a primary screen above the desktop's origin";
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
    // A 1280 × 720 game window 20 points below the top: its 288 × 216 bottom-left corner.
    const Rect corner{{0, 524}, {288, 216}};
    const Rect high{{0, 0}, {288, 216}}; // a game at the top of the screen
    struct Case {
        const char *what;
        Point requested;
        Rect area;
        std::optional<Point> expected;
    };
    const Case cases[] = {
        {"the default place is clear", defaultHandle, corner, defaultHandle},
        {"just beside it is clear", {288 + 368, 600}, corner, Point{288 + 368, 600}},
        {"over it: up until 8 points above", {400, 600}, corner, Point{400, 403}},
        {"the display's top reaching into it", {400, 735}, corner, Point{400, 403}},
        {"no room above: to its right", {400, 100}, high, Point{664, 100}},
        {"the whole screen: nowhere clear", {400, 600}, Rect{{0, 0}, {1440, 900}}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<Point> got = clearOf(c.requested, c.area, {laptop}, laptop);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.what << ": got " << show(*got);
            const Rect frame = displayFrame(*got);
            const bool apart = frame.right() <= c.area.left() || c.area.right() <= frame.left()
                || frame.bottom() <= c.area.top() || c.area.bottom() <= frame.top();
            EXPECT_TRUE(apart) << c.what;
        }
    }
}

// The stored place: the current form as it is, an earlier one converted once, and a text
// that holds no place giving the default place without being touched.
TEST(StoredPlace, ReadsTheCurrentFormAndConvertsAnEarlierOneOnce)
{
    struct Case {
        const char *what;
        std::optional<QString> current;
        std::optional<QString> earlier;
        std::optional<double> primaryHeight;
        std::optional<Point> place;
        std::optional<QString> rewrite;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 900, std::nullopt, std::nullopt},
        {"the current form", QStringLiteral("{400, 594}"), std::nullopt, 900, Point{400, 594}, std::nullopt},
        // The earlier form held the bottom-left corner, measured up from the primary
        // screen's bottom: 900 - 200 - 106 from the top.
        {"an earlier place", std::nullopt, QStringLiteral("{400, 200}"), 900, Point{400, 594},
         QStringLiteral("{400, 594}")},
        {"an earlier place against a taller primary screen", std::nullopt, QStringLiteral("{1394, 397}"), 1080,
         Point{1394, 577}, QStringLiteral("{1394, 577}")},
        {"the current form wins over an earlier one", QStringLiteral("{10, 20}"), QStringLiteral("{400, 200}"), 900,
         Point{10, 20}, std::nullopt},
        {"an earlier place without a screen waits for one", std::nullopt, QStringLiteral("{400, 200}"), std::nullopt,
         std::nullopt, std::nullopt},
        {"an earlier text that holds no place", std::nullopt, QStringLiteral("garbage"), 900, std::nullopt,
         std::nullopt},
        {"a current text that holds no place", QStringLiteral("{12}"), QStringLiteral("{400, 200}"), 900, std::nullopt,
         std::nullopt},
    };
    for (const Case &c : cases) {
        const StoredPlace got = readStoredPlace(c.current, c.earlier, c.primaryHeight);
        EXPECT_EQ(got.place, c.place) << c.what;
        EXPECT_EQ(got.rewrite, c.rewrite) << c.what;
        if (got.rewrite) {
            EXPECT_EQ(readStoredPlace(got.rewrite, std::nullopt, 700).place, got.place)
                << c.what << ": the rewritten text reads back as the same place, whatever the primary screen";
        }
    }
}
