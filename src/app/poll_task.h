#pragma once

#include "hud/scan.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class LevelTracker;

// The level poll loop: scan off the main thread, apply the reading on the main thread,
// pause, repeat. The scans and the pauses run on a thread of the loop's own, which hands
// each reading to the main thread and waits for it to be applied before the next scan,
// so that the main thread wakes once a pass. The loop holds the tracker weakly and ends
// at the start of the next pass once it is cancelled or the tracker is gone; a pass that
// has begun completes.
class PollTask : public QObject {
    Q_OBJECT

public:
    PollTask(LevelTracker &tracker, std::function<ScanResult()> scan, std::chrono::milliseconds pause,
             QObject *parent = nullptr);
    ~PollTask() override;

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
    struct Passes;

    static void runPasses(Passes &passes, const std::function<ScanResult()> &scan, std::chrono::milliseconds pause);
    void scanned(const ScanResult &result);
    // Asks the loop's thread to stop before its next scan; true when no pass is under way.
    bool stopPasses();
    void end();

    QPointer<LevelTracker> tracker_;
    std::function<ScanResult()> scan_;
    std::chrono::milliseconds pause_;
    std::shared_ptr<Passes> passes_;
    std::thread thread_;
    bool cancelled_ = false;
    bool running_ = false;
};
