#!/usr/bin/env bash
# Checks that every C++ file git tracks is formatted as .clang-format says; lists the
# places that are not and exits non-zero. With --fix, formats them in place instead.
# Exits 77 (the lint test reports it as skipped) when clang-format or the git checkout
# is missing.
#
#   scripts/check_format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "SKIPPED: $clang_format not found; install it with scripts/setup.sh (Debian package clang-format)"
  exit 77
fi
if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIPPED: $root is not a git checkout, so there is no list of tracked files to check"
  exit 77
fi

mapfile -d '' files < <(git -C "$root" ls-files -z -- '*.cpp' '*.h')
cd "$root"
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" -i
  exit 0
fi
echo "$("$clang_format" --version): checking ${#files[@]} files"
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" --dry-run --Werror; then
  echo "Not formatted; run: bash scripts/check_format.sh --fix"
  exit 1
fi
echo "All formatted."
