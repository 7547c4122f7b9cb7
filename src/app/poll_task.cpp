#include "poll_task.h"

#include "level_tracker.h"

#include <QtConcurrent/QtConcurrentRun>

PollTask::PollTask(LevelTracker &tracker, std::function<ScanResult()> scan, std::chrono::milliseconds pause,
                   QObject *parent)
    : QObject(parent)
    , tracker_(&tracker)
    , scan_(std::move(scan))
{
    pause_.setSingleShot(true);
    pause_.setInterval(pause);
    QObject::connect(&pause_, &QTimer::timeout, this, &PollTask::beginPass);
    QObject::connect(&watcher_, &QFutureWatcher<ScanResult>::finished, this, &PollTask::scanned);
}

void PollTask::start()
{
    if (running_)
        return;
    running_ = true;
    beginPass();
}

void PollTask::cancel()
{
    cancelled_ = true;
    if (pause_.isActive()) {
        pause_.stop();
        end();
    }
}

void PollTask::beginPass()
{
    if (!tracker_ || cancelled_) {
        end();
        return;
    }
    // The scan gets its own copy of the function: it may outlive this task when the
    // program ends during a pass.
    watcher_.setFuture(QtConcurrent::run([scan = scan_] { return scan(); }));
}

void PollTask::scanned()
{
    const ScanResult result = watcher_.result();
    if (!tracker_) {
        end();
        return;
    }
    tracker_->apply(result);
    emit passApplied();
    if (cancelled_) {
        end();
        return;
    }
    pause_.start();
}

void PollTask::end()
{
    if (!running_)
        return;
    running_ = false;
    emit ended();
}
