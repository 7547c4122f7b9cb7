#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// Counters for /metrics in the Prometheus text format. Lock-free; shared by all threads.
class Metrics {
public:
    enum class Upstream { Ok, HttpError, Transport, Retry, Refused, Count };

    void request(int status, double seconds);
    void upstream(Upstream outcome) { upstream_[static_cast<int>(outcome)]++; }
    void cacheHit() { hits_++; }
    void cacheMiss() { misses_++; }
    void sharedFetch() { shared_++; }
    std::string render() const;

private:
    static constexpr std::array<double, 13> bounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,    0.25,  0.5,    1,     2.5,  10};
    std::array<std::atomic<std::uint64_t>, 600> status_{};
    std::array<std::atomic<std::uint64_t>, bounds.size() + 1> buckets_{};
    std::atomic<std::uint64_t> sumMicros_{0};
    std::array<std::atomic<std::uint64_t>, static_cast<int>(Upstream::Count)> upstream_{};
    std::atomic<std::uint64_t> hits_{0}, misses_{0}, shared_{0};
};
