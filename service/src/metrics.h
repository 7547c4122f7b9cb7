#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// Counters for /metrics in the Prometheus text format. Lock-free; shared by all threads.
class Metrics {
public:
    enum class Upstream { Ok, HttpError, Transport, Retry, Refused, Malformed, Timeout, Count };
    // Failed: no connection or a lost one; ErrorReply: Redis answered with an error (OOM,
    // READONLY, NOSCRIPT, …); ProtocolError: what came back was not the replies asked for.
    enum class Redis { Ok, Failed, Timeout, Skipped, InvalidEntry, ErrorReply, ProtocolError, Count };
    enum class Event {
        FetchException,
        WorkerException,
        AcceptError,
        ShedConnection,
        ClientMissRefused,
        BackOff,
        Count
    };

    void request(int status, double seconds);
    void upstream(Upstream outcome) { upstream_[static_cast<int>(outcome)]++; }
    void redis(Redis outcome) { redis_[static_cast<int>(outcome)]++; }
    void event(Event what) { events_[static_cast<int>(what)]++; }
    std::uint64_t count(Event what) const { return events_[static_cast<int>(what)].load(); }
    std::uint64_t count(Redis what) const { return redis_[static_cast<int>(what)].load(); }
    void connections(long delta) { open_ += delta; }
    void cacheHit() { hits_++; }
    void sharedHit() { sharedHits_++; } // a cache hit from Redis: another instance's fetch

    void cacheMiss() { misses_++; }
    void sharedFetch() { shared_++; }
    std::string render() const;

private:
    void renderRequests(std::string &out) const;
    void renderDurations(std::string &out) const;

    static constexpr std::array<double, 13> bounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,    0.25,  0.5,    1,     2.5,  10};
    std::array<std::atomic<std::uint64_t>, 600> status_{};
    std::array<std::atomic<std::uint64_t>, bounds.size() + 1> buckets_{};
    std::atomic<std::uint64_t> sumMicros_{0};
    std::array<std::atomic<std::uint64_t>, static_cast<int>(Upstream::Count)> upstream_{};
    std::array<std::atomic<std::uint64_t>, static_cast<int>(Redis::Count)> redis_{};
    std::array<std::atomic<std::uint64_t>, static_cast<int>(Event::Count)> events_{};
    std::atomic<std::uint64_t> hits_{0}, misses_{0}, shared_{0}, sharedHits_{0};
    std::atomic<long> open_{0};
};
