#pragma once

#include "scan.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class LevelTracker;

// The level poll loop: scan off the main thread, apply the reading on the main thread,
// pause, repeat. It holds the tracker weakly and ends at the start of the next pass
// once it is cancelled or the tracker is gone; a pass that has begun completes.
class PollTask : public QObject {
    Q_OBJECT

public:
    PollTask(LevelTracker &tracker, std::function<ScanResult()> scan, std::chrono::milliseconds pause,
             QObject *parent = nullptr);

    void start();
    // Stops the pause at once; the loop ends before its next scan.
    void cancel();

    bool isCancelled() const { return cancelled_; }
    bool isRunning() const { return running_; }

signals:
    // After every applied pass (for tests and tools).
    void passApplied();
    // When the loop has ended.
    void ended();

private:
    void beginPass();
    void scanned();
    void end();

    QPointer<LevelTracker> tracker_;
    std::function<ScanResult()> scan_;
    QFutureWatcher<ScanResult> watcher_;
    QTimer pause_;
    bool cancelled_ = false;
    bool running_ = false;
};
