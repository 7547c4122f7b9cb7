// One fetch of the personal recommendation against a service that floods it with an
// endless body (chunked, or until the connection closes), from a thread of its own so
// that it keeps sending whatever the program's thread does: the fetch is refused at the
// body limit and dropped from the event loop, as the refresh cycle drops it. Goal: the
// event loop never stalls for 100 ms or more (the longest stall, max over the runs).
//
// Counters: longest_stall_ms, the longest time the event loop went without running a
// 1 ms timer, from the start of the fetch until the service saw its connection closed;
// body_bytes_sent, what the service wrote before that (bounded by the socket buffers).

#include "bench_support.h"
#include "data/recommendation_service.h"
#include "standin_service.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using benchsupport::spinUntil;
using benchsupport::StallMeter;

void floodedFetch(benchmark::State &state)
{
    const standin::Script flood = standin::Script::flood(state.range(0) != 0);
    standin::BackgroundServer service(flood);
    if (!service.listening()) {
        state.SkipWithError("the flooding stand-in does not listen");
        return;
    }
    qint64 longest = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const qint64 before = service.bodyBytesSent();
        StallMeter stalls;
        auto client = std::make_unique<RecommendationService>(service.url(), 20000);
        std::optional<LoadResult> result;
        QObject::connect(client.get(), &RecommendationService::finished,
                         [&](const LoadResult &outcome) { result = outcome; });
        client->load(QStringLiteral("Hero"), false);
        if (!spinUntil([&] { return result.has_value(); })) {
            state.SkipWithError("the fetch did not end");
            return;
        }
        if (result->cause != LoadResult::Cause::TooLarge) {
            state.SkipWithError("the fetch did not end on the body limit");
            return;
        }
        // Dropped from the event loop, as the refresh cycle drops a fetch that has ended.
        client.release()->deleteLater();
        if (!spinUntil([&] { return service.openConnections() == 0; })) {
            state.SkipWithError("the connection stayed open");
            return;
        }
        longest = std::max(longest, stalls.longestMs());
        bytes = service.bodyBytesSent() - before;
    }
    state.counters["longest_stall_ms"] = benchmark::Counter(double(longest));
    state.counters["body_bytes_sent"] = benchmark::Counter(double(bytes));
}
BENCHMARK(floodedFetch)
    ->ArgName("chunked")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the event loop of the fetch
    return benchsupport::runBenchmarks(argc, argv);
}
