#!/usr/bin/env bash
# Builds the libFuzzer targets (clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (default 60), one after the other, or
# all at once with --parallel. Prints executions, time and executions per second per
# target; exits non-zero when a target finds a crash, a leak or a sanitizer report
# (the input is kept under <build>/fuzz-work/<target>/artifacts/).
#
#   scripts/fuzz.sh [seconds] [--parallel] [target...]
#
# Targets: fuzz_routes, fuzz_reply, fuzz_http_reply, fuzz_hud_level, fuzz_hunt_request, fuzz_grounds (default all six).
# MAPLE_FUZZ_BUILD overrides the build directory (default build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

seconds=60
parallel=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --parallel) parallel=1 ;;
    fuzz_routes|fuzz_reply|fuzz_http_reply|fuzz_hud_level|fuzz_hunt_request|fuzz_grounds) targets+=("$arg") ;;
    ''|*[!0-9]*) echo "usage: $0 [seconds] [--parallel] [fuzz_routes|fuzz_reply|fuzz_http_reply|fuzz_hud_level|fuzz_hunt_request|fuzz_grounds...]" >&2; exit 2 ;;
    *) seconds=$arg ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_routes fuzz_reply fuzz_http_reply fuzz_hud_level fuzz_hunt_request fuzz_grounds)
build=${MAPLE_FUZZ_BUILD:-$root/build-fuzz}

started=$(date +%s)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMAPLE_HUNT_FUZZ=ON -DMAPLE_HUNT_TESTS=OFF -DMAPLE_HUNT_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" fuzz_seeds
echo "fuzz build: $(( $(date +%s) - started )) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

max_len() {
  case "$1" in
    fuzz_routes) echo 24576 ;;    # a complete table is about 18 KB
    fuzz_reply) echo 8448 ;;      # header and a body up to the 8191-byte limit
    fuzz_http_reply) echo 20480 ;; # a head up to 16 KiB and a little body
    fuzz_hud_level) echo 32768 ;; # images larger than this repeat their bytes
    fuzz_hunt_request) echo 4096 ;; # the service refuses bodies over 1 KB; upstream bodies a little longer
    fuzz_grounds) echo 16384 ;;   # a few levels of the grounds file
  esac
}

run() {
  local target=$1 work=$build/fuzz-work/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  local seeds=("$root/fuzz/corpus/$target")
  [ -d "$build/fuzz-seeds/$target" ] && seeds+=("$build/fuzz-seeds/$target")
  "$build/bin/$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1
}

report() {
  local target=$1 status=$2 work=$build/fuzz-work/$1
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
  local took
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log" | tail -n 1)
  printf '%-15s executions %-10s time %-5s exec/s %-8s ' "$target" "${runs:-?}" "${took:-?}s" "${rate:-?}"
  if [ "$status" -eq 0 ]; then
    echo "ok"
  else
    echo "FAILED (exit $status), log $work/log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz_[a-z_]+: |artifact_prefix|Test unit written)' "$work/log" | head -n 20 | sed 's/^/    /'
  fi
}

failed=0
if [ "$parallel" -eq 1 ]; then
  declare -A pids
  for t in "${targets[@]}"; do run "$t" & pids[$t]=$!; done
  for t in "${targets[@]}"; do
    status=0; wait "${pids[$t]}" || status=$?
    report "$t" "$status"; [ "$status" -eq 0 ] || failed=1
  done
else
  for t in "${targets[@]}"; do
    status=0; run "$t" || status=$?
    report "$t" "$status"; [ "$status" -eq 0 ] || failed=1
  done
fi
exit "$failed"
