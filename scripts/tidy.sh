#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the program's and the service's own
# code (src/ and service/src/, with their headers; not tests or tools), using the compile
# database of a build that has been built (the moc files and generated headers must exist).
# Every finding is an error: exits non-zero when there is one.
#
#   scripts/tidy.sh [build-dir]      (default: build; MAPLE_TIDY_JOBS sets the parallel runs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jobs=${MAPLE_TIDY_JOBS:-$(nproc)}

if ! command -v run-clang-tidy >/dev/null 2>&1; then
  echo "run-clang-tidy not found; install it with scripts/setup.sh (Debian package clang-tidy)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "$build/compile_commands.json is missing; configure and build there first" >&2
  exit 2
fi

# run-clang-tidy takes a regular expression over the database's absolute paths.
pattern="^$(printf '%s' "$root" | sed 's/[].[^$*+?(){}|\\]/\\&/g')/(src|service/src)/"
started=$(date +%s)
status=0
run-clang-tidy -p "$build" -j "$jobs" -quiet "$pattern" >"$build/clang-tidy.log" 2>&1 || status=$?
# The findings, without the command lines run-clang-tidy echoes for every file.
sed "s/\x1b\[[0-9;]*m//g" "$build/clang-tidy.log" | grep -v "^clang-tidy\(-[0-9]*\)\? " | grep -v "^[0-9]* warnings\? generated\.$" || true
echo "clang-tidy: $(grep -c '^clang-tidy\(-[0-9]*\)\? ' "$build/clang-tidy.log") files, -j $jobs," \
  "$(( $(date +%s) - started )) s, full log $build/clang-tidy.log"
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems (above)" >&2
fi
exit "$status"
