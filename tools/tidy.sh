#!/usr/bin/env bash
# Runs clang-tidy (the naming rules of .clang-tidy) over every source of the
# project with the compile commands of the default build. All files take well
# under a minute on a few cores, so CI checks them all rather than a diff.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
"$tidy" -p "$build" -quiet -j "$(nproc)" "$(pwd)/(src|tests|bench|fuzz|tools)/" >"$build/tidy.log" 2>&1 || {
  grep -E 'error:|warning:' "$build/tidy.log" | sort -u
  echo "clang-tidy: names against .clang-tidy (full log: $build/tidy.log)"
  exit 1
}
echo "clang-tidy: no names against the rules"
