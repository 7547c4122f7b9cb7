#include "controller.h"
#include "floating.h"
#include "poll_task.h"
#include "resources.h"
#include "state_model.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

Routes shippedTable()
{
    const std::optional<QString> location = Resources::locate(QStringLiteral("Offline"), QStringLiteral("tsv"));
    EXPECT_TRUE(location) << "MAPLE_HUNT_RESOURCES must name the build's resource directory";
    return *Routes::load(*location);
}

// A scanner that answers from a script, then "no window" once the script runs out.
class ScriptedScanner {
public:
    explicit ScriptedScanner(std::vector<ScanResult> script) : script_(script.begin(), script.end()) {}

    ScanResult next()
    {
        ++calls;
        std::lock_guard lock(mutex_);
        if (script_.empty())
            return ScanResult{0, QStringLiteral("메이플스토리 창 대기")};
        ScanResult result = script_.front();
        script_.pop_front();
        return result;
    }

    std::atomic<int> calls = 0;

private:
    std::mutex mutex_;
    std::deque<ScanResult> script_;
};

struct Harness {
    Harness()
    {
        ControllerServices services;
        services.endpoint = [this]() -> std::optional<QUrl> {
            ++refreshes; // the first gate of every refresh
            return std::nullopt;
        };
        services.screens = [] { return std::vector<Screen>{Screen{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}}}; };
        services.mainScreen = [] { return Screen{{{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}}; };
        services.now = [] { return WallClock::now(); };
        controller = std::make_unique<Controller>(std::move(services));
        controller->model = std::make_unique<StateModel>(shippedTable());
    }

    ScanResult read(qint64 level) { return ScanResult{level, QString()}; }

    std::unique_ptr<Controller> controller;
    int refreshes = 0;
};

} // namespace

TEST(PollPass, ThreeEqualReadingsConfirmAndInvalidateOnce)
{
    Harness h;
    Controller &c = *h.controller;
    const qint64 versionBefore = c.version;
    c.applyScan(h.read(215));
    c.applyScan(h.read(215));
    EXPECT_EQ(c.model->level(), 0);
    EXPECT_EQ(c.version, versionBefore);
    EXPECT_EQ(h.refreshes, 0) << "a reading that is not the model's level asks for no refresh";
    c.applyScan(h.read(215));
    EXPECT_EQ(c.model->level(), 215);
    EXPECT_EQ(c.version, versionBefore + 1) << "the pass that changed the level invalidates once";
    EXPECT_EQ(h.refreshes, 1) << "the confirming pass reads the level it confirmed";
    c.applyScan(h.read(215));
    c.applyScan(h.read(215));
    EXPECT_EQ(c.version, versionBefore + 1);
    EXPECT_EQ(h.refreshes, 3) << "every pass that reads the confirmed level asks for a refresh";
    c.applyScan(h.read(216));
    EXPECT_EQ(c.model->level(), 215);
    EXPECT_EQ(h.refreshes, 3) << "one reading of another level asks for none";
}

TEST(PollPass, TheClickPanelIsPlacedAgainOnlyWhenItIsNotOnScreen)
{
    Harness h;
    Controller &c = *h.controller;
    for (int i = 0; i < 3; ++i)
        c.applyScan(h.read(215));
    ASSERT_TRUE(c.hit->isVisible());

    // While it is on screen an unchanged pass leaves it alone: showing it again would
    // give it a fresh click area.
    const QWidget *area = c.hit->widget();
    ASSERT_TRUE(area);
    c.applyScan(h.read(215));
    EXPECT_EQ(c.hit->widget(), area);

    // Once it has gone from the screen the next pass puts it back.
    c.hit->hide();
    c.applyScan(h.read(215));
    EXPECT_TRUE(c.hit->isVisible());
    EXPECT_NE(c.hit->widget(), area);
}

TEST(PollPass, AFailedReadingKeepsTheLevelAndAsksForNoRefresh)
{
    Harness h;
    Controller &c = *h.controller;
    for (int i = 0; i < 3; ++i)
        c.applyScan(h.read(275));
    const int refreshes = h.refreshes;
    c.applyScan(ScanResult{0, QStringLiteral("게임 창 확인 필요")});
    EXPECT_EQ(c.model->level(), 275);
    EXPECT_EQ(h.refreshes, refreshes);
    EXPECT_EQ(c.model->reason(), QStringLiteral("게임 창 확인 필요"));
    EXPECT_FALSE(c.model->permission());
}

TEST(PollPass, NothingReadBeforeAnyLevelStillAsksForRefresh)
{
    Harness h;
    h.controller->applyScan(ScanResult{0, QStringLiteral("메이플스토리 창 대기")});
    EXPECT_EQ(h.refreshes, 1) << "reading 0 equals the unconfirmed level 0";
}

TEST(PollPass, AReadingShowsTheCheckingText)
{
    Harness h;
    h.controller->applyScan(h.read(120));
    EXPECT_EQ(h.controller->model->reason(), QStringLiteral("레벨 확인 중"));
}

TEST(PollPass, MissingPermissionIsPublishedAndShowsTheClickPanel)
{
    Harness h;
    Controller &c = *h.controller;
    c.applyScan(ScanResult{0, QStringLiteral("화면 기록 권한 필요")});
    EXPECT_TRUE(c.model->permission());
    EXPECT_EQ(c.model->reason(), QStringLiteral("화면 기록 권한 필요"));
    EXPECT_TRUE(c.hit->isVisible()) << "with the permission missing the click panel lies over the request";
    c.applyScan(ScanResult{0, QStringLiteral("메이플스토리 창 대기")});
    EXPECT_FALSE(c.model->permission());
}

TEST(PollPass, EveryPassAssignsLevelReasonAndPermission)
{
    Harness h;
    QSignalSpy spy(h.controller->model.get(), &StateModel::changed);
    h.controller->applyScan(ScanResult{0, QStringLiteral("메이플스토리 창 대기")});
    EXPECT_GE(spy.count(), 3);
}

TEST(PollLoop, RunsPassesUntilCancelledDuringThePause)
{
    Harness h;
    ScriptedScanner scanner({h.read(180), h.read(180), h.read(180)});
    PollTask task(*h.controller, [&scanner] { return scanner.next(); }, std::chrono::milliseconds(1));
    QSignalSpy applied(&task, &PollTask::passApplied);
    task.start();
    while (applied.count() < 3)
        ASSERT_TRUE(applied.wait(5000));
    EXPECT_EQ(h.controller->model->level(), 180);

    // A long pause: cancelling inside it ends the loop without another scan.
    PollTask slow(*h.controller, [&scanner] { return scanner.next(); }, std::chrono::hours(1));
    QSignalSpy slowApplied(&slow, &PollTask::passApplied);
    QSignalSpy slowEnded(&slow, &PollTask::ended);
    task.cancel();
    slow.start();
    ASSERT_TRUE(slowApplied.wait(5000));
    const int callsBeforeCancel = scanner.calls;
    slow.cancel();
    EXPECT_EQ(slowEnded.count(), 1);
    QTest::qWait(50);
    EXPECT_EQ(scanner.calls, callsBeforeCancel);
    EXPECT_FALSE(slow.isRunning());
}

TEST(PollLoop, APassThatHasBegunCompletesAfterCancellation)
{
    Harness h;
    std::atomic<bool> release = false;
    PollTask task(
        *h.controller,
        [&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ScanResult{0, QStringLiteral("게임 창 확인 필요")};
        },
        std::chrono::milliseconds(1));
    QSignalSpy applied(&task, &PollTask::passApplied);
    QSignalSpy ended(&task, &PollTask::ended);
    task.start();
    task.cancel();
    release = true;
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(h.controller->model->reason(), QStringLiteral("게임 창 확인 필요"));
}

TEST(PollLoop, EndsWhenTheControllerIsGone)
{
    auto h = std::make_unique<Harness>();
    std::atomic<int> scans = 0;
    PollTask task(*h->controller, [&scans] {
        ++scans;
        return ScanResult{0, QStringLiteral("메이플스토리 창 대기")};
    }, std::chrono::milliseconds(20));
    QSignalSpy applied(&task, &PollTask::passApplied);
    QSignalSpy ended(&task, &PollTask::ended);
    task.start();
    ASSERT_TRUE(applied.wait(5000));
    h.reset();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(task.isRunning());
}
