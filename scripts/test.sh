#!/usr/bin/env bash
# Runs the whole test suite: a normal build with the tests and benchmarks (the `ci` preset,
# warnings are errors), clang-tidy over the program's and the service's code, the list of
# functions over 60 lines (printed, never failing), the tests
# (with the format and source-list checks, label lint), a minute of fuzzing for each parser,
# then the build and the tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (the `asan` preset).
#
# The Debian packages come first (scripts/setup.sh): on a fresh machine they are installed
# (as root, or through sudo); where every one is there already, nothing is installed and
# any user may run this. MAPLE_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh all

jobs=${MAPLE_JOBS:-$(nproc)}
export MAPLE_JOBS=$jobs MAPLE_TIDY_JOBS=${MAPLE_TIDY_JOBS:-$jobs}
cmake --preset ci
cmake --build --preset ci -j "$jobs"
bash scripts/tidy.sh build
# For reading, not a check: the functions over 60 lines.
python3 scripts/function_lengths.py
ctest --preset ci -j "$jobs"

bash scripts/fuzz.sh 60

cmake --preset asan
cmake --build --preset asan -j "$jobs"
# The sanitizers' options and the leak suppressions (tests/lsan.supp) come with the preset;
# no strict string checks: strndup over unterminated buffers (as libxkbcommon does,
# legitimately) trips them.
ctest --preset asan -j "$jobs"
