#!/usr/bin/env bash
# Builds the libFuzzer targets (clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (default 60), one after the other, or
# all at once with --parallel. Prints executions, time and executions per second per
# target; exits non-zero when a target finds a crash, a leak or a sanitizer report
# (the input is kept under <build>/fuzz-work/<target>/artifacts/).
#
#   scripts/fuzz.sh [seconds] [--parallel] [target...]
#
# The targets, and the longest input each is given, are those fuzz/CMakeLists.txt lists
# (default all of them). The build is the `fuzz` preset's, in build-fuzz/ (MAPLE_FUZZ_BUILD
# names another directory); MAPLE_JOBS sets the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

seconds=60
parallel=0
asked=()
for arg in "$@"; do
  case "$arg" in
    --parallel) parallel=1 ;;
    fuzz_*) asked+=("$arg") ;;
    ''|*[!0-9]*) echo "usage: $0 [seconds] [--parallel] [target...]" >&2; exit 2 ;;
    *) seconds=$arg ;;
  esac
done
build=${MAPLE_FUZZ_BUILD:-$root/build-fuzz}

started=$(date +%s)
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
# The targets the build defines, with their input limits.
declare -A max_len
while read -r name limit; do max_len[$name]=$limit; done <"$build/fuzz-targets.txt"
targets=()
for target in "${asked[@]}"; do
  if [ -z "${max_len[$target]:-}" ]; then
    echo "fuzz: no target $target; the targets are: $(cut -d' ' -f1 "$build/fuzz-targets.txt" | tr '\n' ' ')" >&2
    exit 2
  fi
  targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(cut -d' ' -f1 "$build/fuzz-targets.txt")
cmake --build "$build" -j "${MAPLE_JOBS:-$(nproc)}" --target "${targets[@]}" fuzz_seeds
echo "fuzz build: $(( $(date +%s) - started )) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local target=$1 work=$build/fuzz-work/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  local seeds=("$root/fuzz/corpus/$target")
  [ -d "$build/fuzz-seeds/$target" ] && seeds+=("$build/fuzz-seeds/$target")
  "$build/bin/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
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
