/*
 * Files each request's status and duration into counters and prints all counters as Prometheus
 * text. Recording touches a single duration bucket, and the running totals that the histogram
 * format asks for are added up only when rendering. Rendering loads the atomics one after another
 * while requests go on, so its output is not a snapshot of one instant.
 */
#include "metrics.h"

#include <cstdio>

void Metrics::request(int status, double seconds)
{
    // A status outside the array is left out of the counts by status, but its duration is still
    // recorded below.
    if (status >= 0 && status < static_cast<int>(status_.size()))
        status_[status]++;
    std::size_t i = 0;
    // Bounds are inclusive, as the le label requires: exactly 0.001 s stops at index 1. A request
    // of 11 s passes all the bounds and lands in the extra last bucket.
    while (i < bounds.size() && seconds > bounds[i])
        ++i;
    buckets_[i]++;
    // Whole microseconds allow an integer atomic add; 0.0012345 s adds 1234. The duration must not
    // be negative, as that conversion to unsigned is undefined.
    sumMicros_ += static_cast<std::uint64_t>(seconds * 1e6);
}

std::string Metrics::render() const
{
    std::string out;
    // Reused for each formatted piece. Text beyond its size would be cut off by snprintf, so the
    // longer blocks below, which hold several lines, must stay within it.
    char line[512];
    out += "# HELP maple_hunt_requests_total HTTP requests answered, by status.\n"
           "# TYPE maple_hunt_requests_total counter\n";
    // Statuses never seen are skipped, which keeps the output from listing every possible code.
    for (std::size_t s = 0; s < status_.size(); ++s)
        if (const auto n = status_[s].load()) {
            std::snprintf(line, sizeof line, "maple_hunt_requests_total{status=\"%zu\"} %llu\n", s,
                          static_cast<unsigned long long>(n));
            out += line;
        }
    out += "# HELP maple_hunt_request_duration_seconds Time from a complete request to its answer.\n"
           "# TYPE maple_hunt_request_duration_seconds histogram\n";
    // Turns separate buckets into running totals: 2, 3 and 1 print as 2, 5 and 6. The final total
    // is also printed as the count, so it equals the +Inf bucket even if requests arrive during
    // rendering.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= bounds.size(); ++i) {
        cumulative += buckets_[i].load();
        if (i < bounds.size())
            std::snprintf(line, sizeof line, "maple_hunt_request_duration_seconds_bucket{le=\"%g\"} %llu\n", bounds[i],
                          static_cast<unsigned long long>(cumulative));
        else
            std::snprintf(line, sizeof line, "maple_hunt_request_duration_seconds_bucket{le=\"+Inf\"} %llu\n",
                          static_cast<unsigned long long>(cumulative));
        out += line;
    }
    std::snprintf(line, sizeof line, "maple_hunt_request_duration_seconds_sum %.6f\n", sumMicros_.load() / 1e6);
    out += line;
    std::snprintf(line, sizeof line, "maple_hunt_request_duration_seconds_count %llu\n",
                  static_cast<unsigned long long>(cumulative));
    out += line;
    // Indexed by the Upstream value, so the order must match the enum and each value before Count
    // needs a name; a missing one would be read past the end of the array.
    static constexpr const char *names[]
        = {"ok", "http_error", "transport_error", "retry", "refused_by_limit", "malformed", "timeout"};
    out += "# HELP maple_hunt_upstream_calls_total Calls to the NEXON Open API, by outcome.\n"
           "# TYPE maple_hunt_upstream_calls_total counter\n";
    for (int i = 0; i < static_cast<int>(Upstream::Count); ++i) {
        std::snprintf(line, sizeof line, "maple_hunt_upstream_calls_total{outcome=\"%s\"} %llu\n", names[i],
                      static_cast<unsigned long long>(upstream_[i].load()));
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "# HELP maple_hunt_cache_hits_total Requests answered from the cache.\n"
                  "# TYPE maple_hunt_cache_hits_total counter\nmaple_hunt_cache_hits_total %llu\n"
                  "# HELP maple_hunt_cache_misses_total Requests that needed a fetch.\n"
                  "# TYPE maple_hunt_cache_misses_total counter\nmaple_hunt_cache_misses_total %llu\n",
                  static_cast<unsigned long long>(hits_.load()), static_cast<unsigned long long>(misses_.load()));
    out += line;
    std::snprintf(line, sizeof line,
                  "# HELP maple_hunt_shared_fetches_total Requests that joined a fetch already running for the name.\n"
                  "# TYPE maple_hunt_shared_fetches_total counter\nmaple_hunt_shared_fetches_total %llu\n",
                  static_cast<unsigned long long>(shared_.load()));
    out += line;
    // Paired by position with the Redis enum, as above.
    static constexpr const char *redisNames[] = {"ok", "failed", "timeout", "skipped", "invalid_entry"};
    out += "# HELP maple_hunt_redis_commands_total Redis commands, by outcome (skipped: Redis paused after failures).\n"
           "# TYPE maple_hunt_redis_commands_total counter\n";
    for (int i = 0; i < static_cast<int>(Redis::Count); ++i) {
        std::snprintf(line, sizeof line, "maple_hunt_redis_commands_total{outcome=\"%s\"} %llu\n", redisNames[i],
                      static_cast<unsigned long long>(redis_[i].load()));
        out += line;
    }
    // Paired by position with the Event enum; these labels are worded differently from the
    // enumerators, so compare the order, not the spelling.
    static constexpr const char *eventNames[] = {"fetch_exception", "worker_exception",    "accept_error",
                                                 "shed_connection", "client_miss_refused", "upstream_back_off"};
    out += "# HELP maple_hunt_events_total Faults and protective actions, by kind.\n"
           "# TYPE maple_hunt_events_total counter\n";
    for (int i = 0; i < static_cast<int>(Event::Count); ++i) {
        std::snprintf(line, sizeof line, "maple_hunt_events_total{kind=\"%s\"} %llu\n", eventNames[i],
                      static_cast<unsigned long long>(events_[i].load()));
        out += line;
    }
    // A gauge, printed as a signed number because it moves both ways.
    std::snprintf(line, sizeof line,
                  "# HELP maple_hunt_open_connections Client connections open now.\n"
                  "# TYPE maple_hunt_open_connections gauge\nmaple_hunt_open_connections %ld\n",
                  open_.load());
    out += line;
    return out;
}
