// The rules core over the shipped data: loading it (the grounds, the multipliers and the
// table's rows the service and the picks anchor on), one pick, and the card's whole
// advice for a typed Force (the pick, what comes next, the alternatives), which the state
// model works out again after every change that touches it.
#include "rules/advice.h"
#include "rules/rules.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string resources = MAPLE_HUNT_SOURCE_DIR "/resources";

const rules::Rules &shipped()
{
    static const rules::Rules loaded = rules::Rules::load(resources).value();
    return loaded;
}

void loadRules(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rules::Rules::load(resources));
}
BENCHMARK(loadRules)->Unit(benchmark::kMillisecond);

void onePick(benchmark::State &state)
{
    const rules::Picker &picker = shipped().picker();
    const std::int64_t level = state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(picker.pick(level, rules::Kind::Efficiency, rules::Forces{660, 100}));
}
BENCHMARK(onePick)->Arg(240)->Arg(275)->Unit(benchmark::kMicrosecond);

// The card's advice for a typed Force; at 240 with ✦660 more Force would not help, so what
// comes next is looked for at the later levels, the longest case.
void cardAdvice(benchmark::State &state)
{
    rules::AdviceInput input;
    input.level = state.range(0);
    input.typed = rules::Forces{state.range(1), state.range(2)};
    for (auto _ : state)
        benchmark::DoNotOptimize(rules::advise(&shipped().picker(), input));
}
BENCHMARK(cardAdvice)
    ->Args({240, 660, 0})
    ->Args({264, 1320, 10})
    ->Args({297, 1320, 880})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
