/*
 * Counts events in atomics and writes them out as one text page. The recording calls only add to a
 * counter; render() loads each counter in turn, so the page is not a snapshot of one instant while
 * requests are running. Labels come from name tables indexed by the enums' values, and every
 * family's header has to precede its samples.
 */
#include "metrics.h"

#include <cstdio>

namespace {

// Text beyond 511 characters is cut, including its newline, so names and help texts must stay
// short. The arguments pass through C varargs, where each must match its format exactly; hence the
// callers' casts to unsigned long long.
template <typename... Args> void line(std::string &out, const char *format, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    out += text;
}

// Both lines share a single line() call and therefore its length limit, with the name counted
// twice.
void header(std::string &out, const char *name, const char *help, const char *type)
{
    line(out, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

// One counter family with a label, in the enum's order.
template <std::size_t N>
void family(std::string &out, const char *name, const char *help, const char *label, const char *const (&values)[N],
            const std::array<std::atomic<std::uint64_t>, N> &counts)
{
    header(out, name, help, "counter");
    for (std::size_t i = 0; i < N; ++i)
        line(out, "%s{%s=\"%s\"} %llu\n", name, label, values[i], static_cast<unsigned long long>(counts[i].load()));
}

void single(std::string &out, const char *name, const char *help, const char *type, unsigned long long value)
{
    header(out, name, help, type);
    line(out, "%s %llu\n", name, value);
}

// These tables must follow the order of their enums. The assertions in render() catch a missing
// name, but two swapped names would compile and mislabel the counts.
constexpr const char *upstreamNames[]
    = {"ok", "http_error", "transport_error", "retry", "refused_by_limit", "malformed", "timeout"};
constexpr const char *redisNames[]
    = {"ok", "failed", "timeout", "skipped", "invalid_entry", "error_reply", "protocol_error"};
constexpr const char *eventNames[] = {"fetch_exception", "worker_exception",    "accept_error",
                                      "shed_connection", "client_miss_refused", "upstream_back_off"};

} // namespace

void Metrics::request(int status, double seconds)
{
    // A status outside 0 to 599 is left out of the status counts but still timed below, so the
    // histogram's count can exceed their sum.
    if (status >= 0 && status < static_cast<int>(status_.size()))
        status_[status]++;
    // Finds the first bound not below the time: 0.003 s passes 0.0005, 0.001 and 0.0025 and lands
    // in the 0.005 bucket. A time equal to a bound belongs to it, as "le" requires, and 12 s
    // passes all the bounds into the extra last bucket.
    std::size_t i = 0;
    while (i < bounds.size() && seconds > bounds[i])
        ++i;
    buckets_[i]++;
    sumMicros_ += static_cast<std::uint64_t>(seconds * 1e6);
}

void Metrics::renderRequests(std::string &out) const
{
    // Statuses not seen yet are skipped, which keeps the page from carrying 600 lines.
    header(out, "maple_hunt_requests_total", "HTTP requests answered, by status.", "counter");
    for (std::size_t s = 0; s < status_.size(); ++s)
        if (const auto n = status_[s].load())
            line(out, "maple_hunt_requests_total{status=\"%zu\"} %llu\n", s, static_cast<unsigned long long>(n));
}

void Metrics::renderDurations(std::string &out) const
{
    const char *name = "maple_hunt_request_duration_seconds";
    header(out, name, "Time from a complete request to its answer.", "histogram");
    // Each bucket holds only its own requests, while the format wants running totals: 2 and then 3
    // requests print as 2 and 5.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= bounds.size(); ++i) {
        cumulative += buckets_[i].load();
        if (i < bounds.size())
            line(out, "%s_bucket{le=\"%g\"} %llu\n", name, bounds[i], static_cast<unsigned long long>(cumulative));
        else
            line(out, "%s_bucket{le=\"+Inf\"} %llu\n", name, static_cast<unsigned long long>(cumulative));
    }
    line(out, "%s_sum %.6f\n", name, static_cast<double>(sumMicros_.load()) / 1e6);
    // Uses the running total instead of a separate counter, so the count equals the +Inf bucket
    // even if requests arrive during rendering.
    line(out, "%s_count %llu\n", name, static_cast<unsigned long long>(cumulative));
}

std::string Metrics::render() const
{
    static_assert(std::size(upstreamNames) == static_cast<std::size_t>(Upstream::Count));
    static_assert(std::size(redisNames) == static_cast<std::size_t>(Redis::Count));
    static_assert(std::size(eventNames) == static_cast<std::size_t>(Event::Count));
    std::string out;
    renderRequests(out);
    renderDurations(out);
    family(out, "maple_hunt_upstream_calls_total", "Calls to the NEXON Open API, by outcome.", "outcome", upstreamNames,
           upstream_);
    single(out, "maple_hunt_cache_hits_total", "Requests answered from the cache.", "counter", hits_.load());
    single(out, "maple_hunt_shared_cache_hits_total",
           "Requests answered from the cache shared through Redis (of the cache hits).", "counter", sharedHits_.load());
    single(out, "maple_hunt_cache_misses_total", "Requests that needed a fetch.", "counter", misses_.load());
    single(out, "maple_hunt_shared_fetches_total", "Requests that joined a fetch already running for the name.",
           "counter", shared_.load());
    family(out, "maple_hunt_redis_commands_total", "Redis commands, by outcome (skipped: Redis paused after failures).",
           "outcome", redisNames, redis_);
    family(out, "maple_hunt_events_total", "Faults and protective actions, by kind.", "kind", eventNames, events_);
    // Written without single(), which prints unsigned values: this gauge is a signed long.
    header(out, "maple_hunt_open_connections", "Client connections open now.", "gauge");
    line(out, "maple_hunt_open_connections %ld\n", open_.load());
    return out;
}
