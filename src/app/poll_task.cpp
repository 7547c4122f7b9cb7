#include "app/poll_task.h"

#include "app/level_tracker.h"

#include <condition_variable>
#include <mutex>

// What the loop's thread and the task share, under one lock: whether the passes are to
// stop, whether a pass is under way (from the start of its scan until its reading is
// applied), whether the thread has ended, and the task a reading goes to (null once the
// task has gone; a reading is posted under the lock, so the task is alive then, and a
// posted reading goes with the task's other events should the task go before it is
// delivered).
struct PollTask::Passes {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool underWay = false;
    bool waitingForApply = false;
    bool threadDone = false;
    PollTask *task = nullptr;

    bool over() const { return stopped || !task; }
};

PollTask::PollTask(LevelTracker &tracker, std::function<ScanResult()> scan, std::chrono::milliseconds pause,
                   QObject *parent)
    : QObject(parent)
    , tracker_(&tracker)
    , scan_(std::move(scan))
    , pause_(pause)
    , passes_(std::make_shared<Passes>())
{
    passes_->task = this;
    QObject::connect(&tracker, &QObject::destroyed, this, [this] {
        if (stopPasses())
            end();
    });
}

PollTask::~PollTask()
{
    std::unique_lock lock(passes_->mutex);
    passes_->task = nullptr;
    passes_->stopped = true;
    passes_->wake.notify_all();
    if (!thread_.joinable())
        return;
    if (passes_->wake.wait_for(lock, std::chrono::seconds(2), [this] { return passes_->threadDone; })) {
        lock.unlock();
        thread_.join();
        return;
    }
    // A scan is still waiting on a display that does not answer: the thread ends by
    // itself once it returns, with its share of the state.
    thread_.detach();
}

void PollTask::start()
{
    if (running_ || thread_.joinable())
        return;
    running_ = true;
    if (cancelled_ || !tracker_) {
        end();
        return;
    }
    // The first pass begins now. The thread gets its own copy of the function and a share
    // of the state: it may outlive this task when the program ends during a pass.
    passes_->underWay = true;
    thread_ = std::thread([passes = passes_, scan = scan_, pause = pause_] {
        runPasses(*passes, scan, pause);
        const std::lock_guard lock(passes->mutex);
        passes->threadDone = true;
        passes->wake.notify_all();
    });
}

void PollTask::runPasses(Passes &passes, const std::function<ScanResult()> &scan, std::chrono::milliseconds pause)
{
    for (;;) {
        const ScanResult result = scan();
        std::unique_lock lock(passes.mutex);
        if (!passes.task)
            return;
        PollTask *task = passes.task;
        QMetaObject::invokeMethod(
            task, [task, result] { task->scanned(result); }, Qt::QueuedConnection);
        // The pause, then the reading applied (it is, long before the pause ends, unless
        // the main thread is held up), then the next pass.
        passes.wake.wait_for(lock, pause, [&] { return passes.over(); });
        passes.waitingForApply = true;
        passes.wake.wait(lock, [&] { return passes.over() || !passes.underWay; });
        passes.waitingForApply = false;
        if (passes.over())
            return;
        passes.underWay = true;
    }
}

void PollTask::scanned(const ScanResult &result)
{
    {
        const std::lock_guard lock(passes_->mutex);
        passes_->underWay = false;
        if (passes_->waitingForApply)
            passes_->wake.notify_all();
    }
    if (!running_)
        return;
    if (!tracker_) {
        end();
        return;
    }
    tracker_->apply(result);
    emit passApplied();
    if (cancelled_)
        end();
}

void PollTask::cancel()
{
    cancelled_ = true;
    if (stopPasses())
        end();
}

bool PollTask::stopPasses()
{
    bool idle = false;
    {
        const std::lock_guard lock(passes_->mutex);
        passes_->stopped = true;
        idle = !passes_->underWay;
    }
    passes_->wake.notify_all();
    return idle;
}

void PollTask::end()
{
    if (!running_)
        return;
    running_ = false;
    emit ended();
}
