#include "hud/scan.h"
#include "hud/window_selection.h"
#include "hud_render.h"
#include "platform/window_source.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using platform::WindowInfo;

static void PrintTo(const ScanResult &result, std::ostream *out)
{
    static const char *const reasons[] = {"none",          "no capture",      "check window", "waiting for window",
                                          "reading level", "several windows", "hidden",       "minimised"};
    *out << "(" << result.level << ", " << reasons[int(result.reason)] << ")";
}

namespace {

// A window system made of a table: it records what the scan asks of it.
class FakeSource : public platform::WindowSource {
public:
    struct Request {
        WindowInfo window;
        int width = 0;
        int height = 0;
        QRect region;
    };

    bool readable = true;
    std::optional<std::vector<WindowInfo>> list = std::vector<WindowInfo>{};
    std::optional<QImage> image = QImage(288, 216, QImage::Format_RGBX8888);
    bool coveredPixels = false; // whether another window lies over the captured region

    int availabilityAsked = 0;
    int listAsked = 0;
    std::vector<Request> requests;

    bool available() override
    {
        ++availabilityAsked;
        return readable;
    }
    std::optional<std::vector<WindowInfo>> windows() override
    {
        ++listAsked;
        return list;
    }
    std::optional<QImage> capture(const WindowInfo &window, int width, int height, const QRect &region) override
    {
        requests.push_back({window, width, height, region});
        return image;
    }
    bool obscured(const WindowInfo &, int, int, const QRect &) override { return coveredPixels; }
};

// An ordinary window of some application, big enough, on the normal layer.
WindowInfo window(QString application, QString title, QString applicationId = {})
{
    WindowInfo w;
    w.layer = platform::normalLayer;
    w.frame = QRectF(100, 50, 1280, 720);
    w.hasOwner = true;
    w.applicationName = std::move(application);
    w.title = std::move(title);
    w.applicationId = std::move(applicationId);
    w.id = 42;
    return w;
}

WindowInfo game()
{
    return window(QStringLiteral("MapleStory"), QStringLiteral("MapleStory"));
}

// A reader that answers `level` and remembers the image it was given.
struct FixedReader {
    qint64 level;
    QImage *seen;
    qint64 operator()(const QImage &image) const
    {
        if (seen)
            *seen = image;
        return level;
    }
};

ScanResult scanOf(FakeSource &source, qint64 level = 275)
{
    return HUD::scan(source, FixedReader{level, nullptr});
}

const ScanResult waiting{0, ScanReason::WaitingForWindow};
const ScanResult checkWindow{0, ScanReason::CheckWindow};

} // namespace

// --- Which windows are the game -----------------------------------------------------

TEST(WindowSelection, NormalisesByLowerCasingAndRemovingPlainSpacesOnly)
{
    struct Case {
        QString text;
        QString normalized;
    };
    const Case cases[] = {
        {QStringLiteral("MAPLE STORY"), QStringLiteral("maplestory")},
        {QStringLiteral(" Maple  Story "), QStringLiteral("maplestory")},
        {QStringLiteral("Maple\tStory"), QStringLiteral("maple\tstory")}, // a tab stays
        {QStringLiteral("Maple\u00A0Story"), QStringLiteral("maple\u00A0story")}, // so does a no-break space
        {QStringLiteral("메이플 스토리"), QStringLiteral("메이플스토리")},
        {QStringLiteral("\u0130"), QStringLiteral("i\u0307")}, // full mapping: İ becomes i + combining dot
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HUD::normalizedName(c.text), c.normalized) << c.text.toStdString();
}

TEST(WindowSelection, ChoosesByApplicationNameTitleOrApplicationId)
{
    struct Case {
        const char *what;
        WindowInfo window;
        bool chosen;
    };
    const QString other = QStringLiteral("Text Editor");
    const Case cases[] = {
        {"title in capitals with a space", window(other, QStringLiteral("MAPLE STORY")), true},
        {"application maplestory.exe in mixed case", window(QStringLiteral("MapleStory.EXE"), other), true},
        {"application named in Korean", window(QStringLiteral("메이플스토리"), other), true},
        {"title in Korean with a space", window(other, QStringLiteral("메이플 스토리")), true},
        {"title with a further word", window(other, QStringLiteral("MapleStory Helper")), false},
        {"application with a further word", window(QStringLiteral("MapleStory Launcher"), other), false},
        {"title with a tab inside", window(other, QStringLiteral("Maple\tStory")), false},
        {"name with an extra word but the game's application id",
         window(other, QStringLiteral("MapleStory Helper"), QStringLiteral("com.nexon.maplestory")), true},
        {"application id suffix in mixed case", window(other, other, QStringLiteral("com.Nexon.MapleStory")), true},
        {"application id merely containing the suffix", window(other, other, QStringLiteral("com.maplestory.launcher")),
         false},
        {"application id without the dot", window(other, other, QStringLiteral("nexonmaplestory")), false},
        {"application id that is the bare name", window(other, other, QStringLiteral("maplestory")), false},
        {"nothing of the game", window(other, other), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HUD::isGameWindow(c.window), c.chosen) << c.what;
}

TEST(WindowSelection, NeedsNormalLayerMinimumSizeAndOwner)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        int layer;
        QRectF frame;
        bool hasOwner;
        bool chosen;
    };
    const Case cases[] = {
        {"exactly 600 x 400", 0, QRectF(0, 0, 600, 400), true, true},
        {"599 x 800", 0, QRectF(0, 0, 599, 800), true, false},
        {"800 x 399", 0, QRectF(0, 0, 800, 399), true, false},
        {"599.99 wide", 0, QRectF(0, 0, 599.99, 800), true, false},
        {"width not a number", 0, QRectF(0, 0, nan, 800), true, false},
        {"height not a number", 0, QRectF(0, 0, 800, nan), true, false},
        {"kept above others", 3, QRectF(0, 0, 1280, 720), true, false},
        {"below others", -1, QRectF(0, 0, 1280, 720), true, false},
        {"a dock", 20, QRectF(0, 0, 1280, 720), true, false},
        {"no owning application", 0, QRectF(0, 0, 1280, 720), false, false},
    };
    for (const Case &c : cases) {
        WindowInfo w = game();
        w.layer = c.layer;
        w.frame = c.frame;
        w.hasOwner = c.hasOwner;
        EXPECT_EQ(HUD::isGameWindow(w), c.chosen) << c.what;
    }
}

// --- What a scan answers ------------------------------------------------------------

TEST(Scan, WhereNothingCanBeReadNothingElseIsAsked)
{
    FakeSource source;
    source.readable = false;
    source.list = std::vector<WindowInfo>{game()};

    EXPECT_EQ(scanOf(source), (ScanResult{0, ScanReason::CaptureUnavailable}));
    EXPECT_EQ(source.availabilityAsked, 1);
    EXPECT_EQ(source.listAsked, 0);
    EXPECT_TRUE(source.requests.empty());
}

TEST(Scan, FailedWindowListAsksToCheckTheWindow)
{
    FakeSource source;
    source.list = std::nullopt;
    EXPECT_EQ(scanOf(source), checkWindow);
    EXPECT_TRUE(source.requests.empty());
}

TEST(Scan, CountsCandidatesBeforeCapturing)
{
    WindowInfo small = game();
    small.frame = QRectF(0, 0, 599, 800);
    WindowInfo floating = game();
    floating.layer = 3;
    WindowInfo second = game();
    second.id = 43;
    second.frame = QRectF(0, 0, 1920, 1080);
    WindowInfo minimised = game();
    minimised.id = 44;
    minimised.shown = false;

    struct Case {
        const char *what;
        std::vector<WindowInfo> windows;
        ScanResult answer;
        std::size_t captures;
    };
    const Case cases[] = {
        {"no windows", {}, waiting, 0},
        {"only other applications", {window("Files", "Home"), window("Firefox", "News")}, waiting, 0},
        {"the only candidate too small", {small}, waiting, 0},
        {"the only candidate on another layer", {floating}, waiting, 0},
        {"two games", {game(), second}, {0, ScanReason::SeveralWindows}, 0},
        {"the only game minimised", {window("Files", "Home"), minimised}, {0, ScanReason::Minimised}, 0},
        {"one game shown, another minimised", {minimised, game()}, {275, ScanReason::None}, 1},
        {"two games shown, a third minimised", {game(), minimised, second}, {0, ScanReason::SeveralWindows}, 0},
        {"one game among others", {window("Files", "Home"), game(), small, floating}, {275, ScanReason::None}, 1},
    };
    for (const Case &c : cases) {
        FakeSource source;
        source.list = c.windows;
        EXPECT_EQ(scanOf(source), c.answer) << c.what;
        EXPECT_EQ(source.requests.size(), c.captures) << c.what;
    }
}

TEST(Scan, CapturesTheChosenWindowsBottomLeftCornerAtFullPixelSize)
{
    struct Case {
        const char *what;
        QRectF frame;
        double scale;
        int width, height;
        QRect region;
    };
    const Case cases[] = {
        {"1280 x 720 points, 2 pixels per point", QRectF(10, 20, 1280, 720), 2.0, 2560, 1440,
         QRect(0, 1440 - 216, 288, 216)},
        {"1 pixel per point", QRectF(0, 0, 1280, 720), 1.0, 1280, 720, QRect(0, 720 - 216, 288, 216)},
        {"products truncated toward zero", QRectF(0, 0, 1280.6, 720.9), 1.5, 1920, 1081,
         QRect(0, 1081 - 216, 288, 216)},
        {"fewer pixels than the corner", QRectF(0, 0, 600, 400), 0.5, 300, 200, QRect(0, 0, 288, 200)},
    };
    for (const Case &c : cases) {
        FakeSource source;
        WindowInfo w = game();
        w.frame = c.frame;
        w.pixelScale = c.scale;
        source.list = std::vector<WindowInfo>{window("Files", "Home"), w};
        scanOf(source);
        ASSERT_EQ(source.requests.size(), 1u) << c.what;
        const FakeSource::Request &r = source.requests.front();
        EXPECT_EQ(r.window.id, w.id) << c.what;
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, c.height) << c.what;
        EXPECT_EQ(r.region, c.region) << c.what;
    }
}

TEST(Scan, WindowWithoutUsablePixelSizeAsksToCheckTheWindow)
{
    FakeSource source;
    WindowInfo w = game();
    w.frame = QRectF(0, 0, std::numeric_limits<double>::infinity(), 720);
    source.list = std::vector<WindowInfo>{w};
    EXPECT_EQ(scanOf(source), checkWindow);
    EXPECT_TRUE(source.requests.empty());
}

TEST(Scan, MapsCaptureAndRecognizerOutcomes)
{
    struct Case {
        const char *what;
        std::optional<QImage> image;
        qint64 recognized;
        ScanResult answer;
    };
    const QImage captured(288, 216, QImage::Format_RGBX8888);
    const Case cases[] = {
        {"capture failed", std::nullopt, 275, checkWindow},
        {"capture gave an empty image", QImage(), 275, checkWindow},
        {"recognizer read nothing", captured, 0, {0, ScanReason::ReadingLevel}},
        {"recognizer read 275", captured, 275, {275, ScanReason::None}},
        {"recognizer read 10", captured, 10, {10, ScanReason::None}},
    };
    for (const Case &c : cases) {
        FakeSource source;
        source.list = std::vector<WindowInfo>{game()};
        source.image = c.image;
        EXPECT_EQ(scanOf(source, c.recognized), c.answer) << c.what;
    }
}

// Where the capture sees the screen, a window over the level display would be read as
// the game: such a capture is not read at all.
TEST(Scan, ACaptureWithAnotherWindowOverTheLevelDisplayIsNotRead)
{
    FakeSource source;
    source.list = std::vector<WindowInfo>{game()};
    source.coveredPixels = true;
    EXPECT_EQ(scanOf(source, 268), (ScanResult{0, ScanReason::Hidden}));
    source.coveredPixels = false;
    EXPECT_EQ(scanOf(source, 268), (ScanResult{268, ScanReason::None}));
}

// Once captured, the reading tells where the level display is on screen, in points, so
// the program's panels can keep off it; also when something covers it.
TEST(Scan, TellsWhereTheLevelDisplayIsOnScreen)
{
    for (const bool covered : {false, true}) {
        FakeSource source;
        WindowInfo w = game();
        w.frame = QRectF(100, 50, 1280, 720);
        w.pixelScale = 2.0;
        source.list = std::vector<WindowInfo>{w};
        source.coveredPixels = covered;
        const ScanResult result = scanOf(source);
        ASSERT_TRUE(result.levelArea) << covered;
        EXPECT_EQ(*result.levelArea, QRectF(100, 50 + 720 - 108, 144, 108)) << covered;
    }
    FakeSource failed;
    failed.list = std::vector<WindowInfo>{game()};
    failed.image = std::nullopt;
    EXPECT_FALSE(scanOf(failed).levelArea) << "no capture, no place";
}

TEST(Scan, HandsTheCapturedImageToTheReader)
{
    FakeSource source;
    source.list = std::vector<WindowInfo>{game()};
    QImage image(288, 216, QImage::Format_RGBX8888);
    image.fill(QColor(12, 34, 56));
    source.image = image;
    QImage seen;
    HUD::scan(source, FixedReader{0, &seen});
    EXPECT_EQ(seen, image);
}

// The built-in recognizer on what a capture of the game's corner looks like.
TEST(Scan, ReadsTheLevelDisplayWithTheBuiltInRecognizer)
{
    struct Case {
        const char *what;
        HudImage picture;
        ScanResult answer;
    };
    HudOptions big;
    big.scale = 2.0;
    const Case cases[] = {
        {"level 275", renderHud(275), {275, ScanReason::None}},
        {"level 105 at scale 2", renderHud(105, big), {105, ScanReason::None}},
        {"no level display", renderScene(), {0, ScanReason::ReadingLevel}},
    };
    for (const Case &c : cases) {
        FakeSource source;
        source.list = std::vector<WindowInfo>{game()};
        source.image = QImage(c.picture.rgba.data(), c.picture.width, c.picture.height, c.picture.width * 4,
                              QImage::Format_RGBA8888)
                           .copy();
        EXPECT_EQ(HUD::scan(source), c.answer) << c.what;
    }
}
