#!/usr/bin/env bash
# Sets up everything and runs the whole test suite: a normal build (warnings are errors),
# clang-tidy over the program's and the service's code, the tests (with the format and
# source-list checks, label lint), a minute of fuzzing for each parser, then the build and
# the tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAPLE_HUNT_WERROR=ON
cmake --build build -j "$jobs"
bash scripts/tidy.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

bash scripts/fuzz.sh 60

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAPLE_HUNT_SANITIZE=ON -DMAPLE_HUNT_BENCH=OFF \
  -DMAPLE_HUNT_WERROR=ON
cmake --build build-sanitize -j "$jobs"
# strndup over unterminated buffers (as libxkbcommon does, legitimately) trips strict string checks.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600
