#pragma once

// What the network benchmarks measure beside the time: the longest stall of the event
// loop and the most heap in use.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace benchsupport {

// The longest time the event loop went without running a 1 ms timer while it was on.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        last_ = clock_.elapsed();
        timer_.start();
    }
    qint64 longestMs()
    {
        tick();
        return longest_;
    }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The most heap in use (malloc's arenas of every thread and its mapped blocks) above what
// was in use when it started, looked at every 200 µs from a thread of its own, so that a
// thread busy with one large allocation is seen in the middle of it as well.
class HeapPeak {
public:
    HeapPeak()
        : base_(inUse())
        , watcher_([this] {
            while (!stop_.load()) {
                note();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        })
    {
    }
    ~HeapPeak()
    {
        stop_ = true;
        watcher_.join();
    }
    HeapPeak(const HeapPeak &) = delete;
    HeapPeak &operator=(const HeapPeak &) = delete;

    // The peak so far, in bytes above the start.
    std::size_t bytes()
    {
        note();
        const std::size_t peak = peak_.load();
        return peak > base_ ? peak - base_ : 0;
    }

private:
    static std::size_t inUse()
    {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }
    void note()
    {
        const std::size_t now = inUse();
        std::size_t seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) { }
    }

    std::size_t base_;
    std::atomic<std::size_t> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// Runs the event loop until `done` holds, checking it every millisecond; false after 30 s.
template <typename Done> bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the benchmarks the command line asks for, as BENCHMARK_MAIN() does, in the Qt
// application the caller made for their event loop.
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
