#include "app/poll_task.h"
#include "app_parts.h"
#include "model_names.h"
#include "ui/card.h"
#include "ui/floating.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

using platform::Point;
using platform::Screen;

namespace {

// A scanner that answers from a script, then "no window" once the script runs out.
class ScriptedScanner {
public:
    explicit ScriptedScanner(std::vector<ScanResult> script)
        : script_(script.begin(), script.end())
    {
    }

    ScanResult next()
    {
        ++calls;
        std::lock_guard lock(mutex_);
        if (script_.empty())
            return ScanResult{0, ScanReason::WaitingForWindow};
        ScanResult result = script_.front();
        script_.pop_front();
        return result;
    }

    std::atomic<int> calls = 0;

private:
    std::mutex mutex_;
    std::deque<ScanResult> script_;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A repaint is asked for with posted events: delivers all of them.
void deliverPaints()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Harness {
    Harness()
    {
        ControllerServices services;
        services.profile.endpoint = [this]() -> std::optional<QUrl> {
            ++refreshes; // the first gate of every refresh
            return std::nullopt;
        };
        services.display.screens = [] {
            return std::vector<Screen>{Screen{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}}};
        };
        services.display.mainScreen = [] { return Screen{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}}; };
        services.profile.now = [] { return RefreshClock::now(); };
        parts = std::make_unique<AppParts>(settings.settings, services);
    }

    ScanResult read(qint64 level) { return ScanResult{level, ScanReason::None}; }

    StateModel &model() { return parts->model; }
    LevelTracker &tracker() { return parts->tracker; }
    ProfileRefresh &profile() { return parts->profile; }
    Floating &clickPanel() { return parts->probe.clickPanel(); }

    TestSettings settings;
    std::unique_ptr<AppParts> parts;
    int refreshes = 0;
};

} // namespace

TEST(PollPass, ThreeEqualReadingsConfirmAndInvalidateOnce)
{
    Harness h;
    const qint64 versionBefore = h.profile().scheduler().generation();
    h.tracker().apply(h.read(215));
    h.tracker().apply(h.read(215));
    EXPECT_EQ(h.model().level(), 0);
    EXPECT_EQ(h.profile().scheduler().generation(), versionBefore);
    EXPECT_EQ(h.refreshes, 0) << "a reading that is not the model's level asks for no refresh";
    h.tracker().apply(h.read(215));
    EXPECT_EQ(h.model().level(), 215);
    EXPECT_EQ(h.profile().scheduler().generation(), versionBefore + 1)
        << "the pass that changed the level invalidates once";
    EXPECT_EQ(h.refreshes, 1) << "the confirming pass reads the level it confirmed";
    h.tracker().apply(h.read(215));
    h.tracker().apply(h.read(215));
    EXPECT_EQ(h.profile().scheduler().generation(), versionBefore + 1);
    EXPECT_EQ(h.refreshes, 3) << "every pass that reads the confirmed level asks for a refresh";
    h.tracker().apply(h.read(216));
    EXPECT_EQ(h.model().level(), 215);
    EXPECT_EQ(h.refreshes, 3) << "one reading of another level asks for none";
}

TEST(PollPass, TheClickPanelIsPlacedAgainOnlyWhenItIsNotOnScreen)
{
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.tracker().apply(h.read(215));
    ASSERT_TRUE(h.clickPanel().isVisible());
    const QPoint placed = h.clickPanel().pos();

    // While it is on screen an unchanged pass leaves it alone, even where something
    // else has moved it.
    h.clickPanel().move(placed + QPoint(40, 40));
    h.tracker().apply(h.read(215));
    EXPECT_EQ(h.clickPanel().pos(), placed + QPoint(40, 40));

    // Once it has gone from the screen the next pass puts it back in its place.
    h.clickPanel().hide();
    h.tracker().apply(h.read(215));
    EXPECT_TRUE(h.clickPanel().isVisible());
    EXPECT_EQ(h.clickPanel().pos(), placed);
}

TEST(PollPass, AFailedReadingKeepsTheLevelAndAsksForNoRefresh)
{
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.tracker().apply(h.read(275));
    const int refreshes = h.refreshes;
    h.tracker().apply(ScanResult{0, ScanReason::CheckWindow});
    EXPECT_EQ(h.model().level(), 275);
    EXPECT_EQ(h.refreshes, refreshes);
    EXPECT_EQ(h.model().reason(), ScanReason::CheckWindow);
    EXPECT_FALSE(h.model().captureUnavailable());
}

// A few failed passes (a menu or a loading screen over the level display) change
// nothing; after staleAfterFailedPasses in a row the kept level is marked with the
// latest cause, and the next confirmed reading clears the mark.
TEST(PollPass, TheKeptLevelIsMarkedStaleAfterSeveralFailedPassesInARow)
{
    const ScanReason causes[] = {ScanReason::WaitingForWindow, ScanReason::Hidden,       ScanReason::Minimised,
                                 ScanReason::SeveralWindows,   ScanReason::ReadingLevel, ScanReason::CheckWindow};
    for (const ScanReason cause : causes) {
        Harness h;
        for (int i = 0; i < 3; ++i)
            h.tracker().apply(h.read(275));
        const QString ground = groundName(h.model());
        ASSERT_FALSE(ground.isEmpty());

        for (int i = 1; i < LevelTracker::staleAfterFailedPasses; ++i) {
            h.tracker().apply(ScanResult{0, cause});
            EXPECT_EQ(h.model().stale(), ScanReason::None) << "after " << i << " failed passes";
        }
        // A reading in between starts the count again.
        h.tracker().apply(h.read(275));
        for (int i = 1; i < LevelTracker::staleAfterFailedPasses; ++i)
            h.tracker().apply(ScanResult{0, ScanReason::ReadingLevel});
        EXPECT_EQ(h.model().stale(), ScanReason::None);
        h.tracker().apply(ScanResult{0, cause});
        EXPECT_EQ(h.model().stale(), cause) << int(cause);
        EXPECT_EQ(h.model().level(), 275);
        EXPECT_EQ(groundName(h.model()), ground) << "the ground stays";

        h.tracker().apply(h.read(275));
        EXPECT_EQ(h.model().stale(), ScanReason::None) << "the confirmed level read again";
    }
}

// A new level read after a stale spell is not current until it is confirmed.
TEST(PollPass, AStaleMarkStaysUntilANewLevelIsConfirmed)
{
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.tracker().apply(h.read(200));
    for (int i = 0; i < LevelTracker::staleAfterFailedPasses; ++i)
        h.tracker().apply(ScanResult{0, ScanReason::Hidden});
    h.tracker().apply(h.read(210));
    h.tracker().apply(h.read(210));
    EXPECT_EQ(h.model().level(), 200);
    EXPECT_EQ(h.model().stale(), ScanReason::Hidden);
    h.tracker().apply(h.read(210));
    EXPECT_EQ(h.model().level(), 210);
    EXPECT_EQ(h.model().stale(), ScanReason::None);
}

// A reading tells where the game's level display is; the display moves out of it (and
// stays out of it when it is dragged there), so the reader never reads the card instead.
TEST(PollPass, TheDisplayIsKeptOffTheLevelDisplay)
{
    Harness h;
    h.parts->overlay.place(Point{400, 600}, true);
    ASSERT_EQ(h.parts->overlay.origin(), (Point{400, 600}));
    // The level display, 288 × 216, its top 524 from the top of the screen.
    const QRectF corner(0, 524, 288, 216);
    h.tracker().apply(ScanResult{0, ScanReason::Hidden, corner});
    EXPECT_EQ(h.parts->overlay.origin(), (Point{400, 403})) << "the card's bottom 8 above it";

    // Dragged back over it: it lands clear of it again.
    h.parts->overlay.place(Point{300, 650}, true);
    EXPECT_EQ(h.parts->overlay.origin(), (Point{368, 403}));
    // Readings elsewhere leave it where it is.
    h.parts->overlay.place(Point{1000, 300}, true);
    h.tracker().apply(ScanResult{275, ScanReason::None, corner});
    EXPECT_EQ(h.parts->overlay.origin(), (Point{1000, 300}));
}

TEST(PollPass, NothingReadBeforeAnyLevelStillAsksForRefresh)
{
    Harness h;
    h.tracker().apply(ScanResult{0, ScanReason::WaitingForWindow});
    EXPECT_EQ(h.refreshes, 1) << "reading 0 equals the unconfirmed level 0";
}

TEST(PollPass, EveryOutcomeShowsItsStatusText)
{
    struct Case {
        ScanResult result;
        const char *text;
    };
    const Case cases[] = {
        {{120, ScanReason::None}, "레벨 확인 중"}, // read, not confirmed yet
        {{0, ScanReason::ReadingLevel}, "레벨 확인 중"},
        {{0, ScanReason::WaitingForWindow}, "메이플스토리 창을 찾는 중"},
        {{0, ScanReason::CheckWindow}, "게임 창 확인 필요"},
        {{0, ScanReason::SeveralWindows}, "게임 창이 여러 개"},
        {{0, ScanReason::Hidden}, "게임 창 가려짐"},
        {{0, ScanReason::Minimised}, "게임 창 최소화"},
        {{0, ScanReason::CaptureUnavailable}, "게임 창을 읽을 수 없음 · X11 화면 필요  ›"},
    };
    for (const Case &c : cases) {
        Harness h;
        h.tracker().apply(c.result);
        EXPECT_EQ(h.model().reason(), c.result.reason) << c.text;
        const Drawing card = Card(h.model()).body();
        const auto status = std::find_if(card.begin(), card.end(),
                                         [](const Drawn &item) { return item.role == QStringLiteral("status"); });
        ASSERT_NE(status, card.end()) << c.text;
        EXPECT_EQ(status->shown, QString::fromUtf8(c.text));
    }
}

TEST(PollPass, AnUnreadableGameWindowIsPublishedAndShowsTheClickPanel)
{
    Harness h;
    h.tracker().apply(ScanResult{0, ScanReason::CaptureUnavailable});
    EXPECT_TRUE(h.model().captureUnavailable());
    EXPECT_TRUE(h.clickPanel().isVisible()) << "the click panel lies over the card's request";
    h.tracker().apply(ScanResult{0, ScanReason::WaitingForWindow});
    EXPECT_FALSE(h.model().captureUnavailable());
}

// The card and the handle lay themselves out again on every announcement, so a pass
// announces only what it changed: nothing while the game shows the same level, once for
// each value that did change. The card on screen is painted again only when what it
// shows changed.
TEST(PollPass, AnnouncesOnlyTheValuesThatChanged)
{
    Harness h;
    h.parts->overlay.showHandleAndCard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.parts->probe.cardPanel()));
    for (int i = 0; i < 3; ++i)
        h.tracker().apply(h.read(215));
    ASSERT_EQ(h.model().level(), 215);
    ASSERT_TRUE(h.clickPanel().isVisible());
    PaintCounter paints;
    h.parts->probe.cardView()->installEventFilter(&paints);
    deliverPaints();

    const ScanResult failed{0, ScanReason::CheckWindow};
    struct Step {
        const char *what;
        ScanResult result;
        int announced;
        bool painted; // the card on screen was painted again
    };
    const Step steps[] = {
        {"the same level again", h.read(215), 0, false},
        {"and again", h.read(215), 0, false},
        {"a failed reading: the reason, which the card does not show beside a level", failed, 1, false},
        {"the second failure changes nothing shown", failed, 0, false},
        {"the third marks the level as not read now", failed, 1, true},
        {"a fourth changes nothing shown", failed, 0, false},
        {"the level read again: the reason and the mark", h.read(215), 2, true},
        {"and the same level once more", h.read(215), 0, false},
    };
    for (const Step &step : steps) {
        QSignalSpy spy(&h.model(), &StateModel::changed);
        const int before = paints.paints;
        h.tracker().apply(step.result);
        deliverPaints();
        EXPECT_EQ(spy.count(), step.announced) << step.what;
        if (step.painted)
            EXPECT_TRUE(QTest::qWaitFor([&] { return paints.paints > before; }, 5000)) << step.what;
        else
            EXPECT_EQ(paints.paints, before) << step.what;
    }
    EXPECT_EQ(h.model().level(), 215);
    EXPECT_EQ(h.model().stale(), ScanReason::None);
}

TEST(PollLoop, RunsPassesUntilCancelledDuringThePause)
{
    Harness h;
    ScriptedScanner scanner({h.read(180), h.read(180), h.read(180)});
    PollTask task(
        h.tracker(), [&scanner] { return scanner.next(); }, std::chrono::milliseconds(1));
    QSignalSpy applied(&task, &PollTask::passApplied);
    task.start();
    while (applied.count() < 3)
        ASSERT_TRUE(applied.wait(5000));
    EXPECT_EQ(h.model().level(), 180);

    // A long pause: cancelling inside it ends the loop without another scan.
    PollTask slow(
        h.tracker(), [&scanner] { return scanner.next(); }, std::chrono::hours(1));
    QSignalSpy slowApplied(&slow, &PollTask::passApplied);
    QSignalSpy slowEnded(&slow, &PollTask::ended);
    task.cancel();
    slow.start();
    ASSERT_TRUE(slowApplied.wait(5000));
    const int callsBeforeCancel = scanner.calls;
    slow.cancel();
    EXPECT_EQ(slowEnded.count(), 1);
    EXPECT_FALSE(slow.isRunning());

    // A whole pass of a loop started afterwards: the cancelled one scanned no more meanwhile.
    ScriptedScanner later({});
    PollTask probe(
        h.tracker(), [&later] { return later.next(); }, std::chrono::hours(1));
    QSignalSpy probeApplied(&probe, &PollTask::passApplied);
    probe.start();
    ASSERT_TRUE(probeApplied.wait(5000));
    probe.cancel();
    EXPECT_EQ(scanner.calls, callsBeforeCancel);
    EXPECT_EQ(slowEnded.count(), 1);
}

TEST(PollLoop, APassThatHasBegunCompletesAfterCancellation)
{
    Harness h;
    std::atomic<bool> release = false;
    PollTask task(
        h.tracker(),
        [&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ScanResult{0, ScanReason::CheckWindow};
        },
        std::chrono::milliseconds(1));
    QSignalSpy applied(&task, &PollTask::passApplied);
    QSignalSpy ended(&task, &PollTask::ended);
    task.start();
    task.cancel();
    release = true;
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(h.model().reason(), ScanReason::CheckWindow);
}

TEST(PollLoop, EndsWhenTheTrackerIsGone)
{
    auto h = std::make_unique<Harness>();
    std::atomic<int> scans = 0;
    PollTask task(
        h->tracker(),
        [&scans] {
            ++scans;
            return ScanResult{0, ScanReason::WaitingForWindow};
        },
        std::chrono::milliseconds(20));
    QSignalSpy applied(&task, &PollTask::passApplied);
    QSignalSpy ended(&task, &PollTask::ended);
    task.start();
    ASSERT_TRUE(applied.wait(5000));
    h.reset();
    // At once when no pass is under way, otherwise once its reading comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 5000));
    EXPECT_FALSE(task.isRunning());
}

// While the main thread is held up, the loop's thread scans no further than the one
// pass whose reading waits to be applied: readings never pile up.
TEST(PollLoop, ScansNoFurtherThanTheReadingsApplied)
{
    Harness h;
    ScriptedScanner scanner({});
    PollTask task(
        h.tracker(), [&scanner] { return scanner.next(); }, std::chrono::milliseconds(1));
    QSignalSpy applied(&task, &PollTask::passApplied);
    task.start();
    ASSERT_TRUE(applied.wait(5000));
    // No events are processed here: the next pass scans and then waits for its reading,
    // for as long as the main thread is held up.
    const QDeadlineTimer deadline(5000);
    while (scanner.calls < 2 && !deadline.hasExpired())
        std::this_thread::yield();
    const QDeadlineTimer heldUp(200);
    while (!heldUp.hasExpired())
        std::this_thread::yield();
    EXPECT_EQ(scanner.calls, 2);
    EXPECT_EQ(applied.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() >= 3; }, 5000));
    task.cancel();
}

// The task goes while its scan is still waiting (on a display that does not answer):
// the scan completes later by itself and its reading goes nowhere.
TEST(PollLoop, ATaskThatGoesDuringAScanLeavesTheScanToFinish)
{
    Harness h;
    std::atomic<bool> release = false;
    std::atomic<int> finished = 0;
    auto task = std::make_unique<PollTask>(
        h.tracker(),
        [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++finished;
            return ScanResult{180, ScanReason::None};
        },
        std::chrono::milliseconds(1));
    QSignalSpy applied(task.get(), &PollTask::passApplied);
    task->start();
    task.reset();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(h.model().level(), 0);
    EXPECT_EQ(finished, 1);
}
