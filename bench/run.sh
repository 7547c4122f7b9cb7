#!/usr/bin/env bash
# Builds the benchmarks in the build type users install (Release) and runs them: the
# level reader (hud_level_bench, 5 repetitions), the rules core's loading, picks and
# card advice (rules_bench, 5 repetitions), one scan pass over X11 (scan_bench,
# on its own Xvfb), the event loop's longest stall while a fetch is flooded
# (flood_stall_bench) and the program's HTTP client beside Qt's QNetworkAccessManager
# against hostile replies (http_client_bench, the figures CONTRIBUTING quotes). Medians
# are what the README quotes.
#
#   bench/run.sh [BUILD_TYPE...]
#
# With build types (Release, RelWithDebInfo, MinSizeRel, Debug), hud_level_bench is
# built and run in each of them, one after the other, to compare the reader's speed
# across optimisation levels; scan_bench runs in the first. Each type builds with its
# preset (bench-release, ...), in build-bench-<type> beside the sources. Pinning to one core (taskset -c N bench/run.sh)
# and a quiet machine give steadier figures.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Release)
jobs=${MAPLE_BENCH_JOBS:-4}

first=1
for type in "${types[@]}"; do
  case "$type" in
    Release|RelWithDebInfo|MinSizeRel|Debug) ;;
    *) echo "bench: unknown build type $type" >&2; exit 2 ;;
  esac
  build="$root/build-bench-${type,,}"
  (cd "$root" && cmake --preset "bench-${type,,}" >/dev/null)
  targets=(hud_level_bench)
  [ "$first" -eq 1 ] && targets+=(scan_bench maple-standin flood_stall_bench http_client_bench rules_bench)
  cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null
  echo "== $type: hud_level_bench"
  "$build/bin/hud_level_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true 2>&1 | grep -E '_median|^Benchmark|^---'
  if [ "$first" -eq 1 ]; then
    echo "== $type: rules_bench"
    "$build/bin/rules_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_display_aggregates_only=true 2>&1 | grep -E '_median|^Benchmark|^---'
    echo "== $type: scan_bench"
    "$build/bin/scan_bench" 2>&1 | grep -E '_median|^Benchmark|^---|windowList|cornerCapture'
    echo "== $type: flood_stall_bench"
    "$build/bin/flood_stall_bench" 2>&1 | grep -E '^Benchmark|^---|floodedFetch'
    echo "== $type: http_client_bench"
    "$build/bin/http_client_bench" --benchmark_counters_tabular=true 2>&1 | grep -E '^Benchmark|^---|hostileReply'
  fi
  first=0
done
