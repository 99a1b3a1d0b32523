#!/bin/sh
# Runs the end-to-end tests that show the tool's path on a terminal with the tool under
# paths of COUNT consecutive lengths, FIRST and up: for each length a `mktemp -d` folder
# with a subfolder whose name is padded so that the path of a link in it to the build's
# tool has that length. A shell shows the path where the tool is started and in its
# report of a stopped job, so what follows it lands in every column of the screen in
# turn. By hand; not part of `make test` (80 lengths take a few minutes).
#
# Usage: tests/e2e/path-lengths.sh [build folder] [first length] [count] [jobs]
#   defaults: build, 40, 80, 4 (lengths run side by side)
#   IMGDIR_PATH_LENGTHS_FILTER: the GoogleTest filter (default: the console tests on a
#   terminal, ConsoleOnTerminal.*)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
first=${2:-40}
count=${3:-80}
jobs=${4:-4}
filter=${IMGDIR_PATH_LENGTHS_FILTER:-ConsoleOnTerminal.*}
tests=$build/tests/e2e_tests
if [ ! -x "$tests" ] || [ ! -x "$build/imgdir" ]; then
  echo "path-lengths: no $tests or $build/imgdir (make build first)" >&2
  exit 2
fi

results=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-lengths-XXXXXX")
trap 'rm -rf "$results"' EXIT

# Runs the tests with the tool at a path of `length` bytes; "length pass|FAIL seconds"
# into the results, the output of a failed run kept beside it.
run_length() {
  length=$1
  base=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-len-XXXXXX")
  pad=$((length - ${#base} - 2 - ${#tool_name}))
  if [ "$pad" -lt 1 ] || [ "$pad" -gt 255 ]; then
    echo "$length skipped (the folder ${base} leaves no room for it)" >"$results/$length"
    rm -rf "$base"
    return
  fi
  folder=$base/$(printf "%${pad}s" "" | tr ' ' p)
  mkdir "$folder"
  ln -s "$build/imgdir" "$folder/$tool_name"
  start=$(date +%s)
  if IMGDIR_E2E_BINARY="$folder/$tool_name" "$tests" --gtest_filter="$filter" \
    --gtest_brief=1 >"$results/$length.out" 2>&1; then
    verdict=pass
  else
    verdict=FAIL
  fi
  echo "$length $verdict $(($(date +%s) - start)) s" >"$results/$length"
  rm -rf "$base"
}
tool_name=imgdir

# `jobs` lanes, each taking every jobs-th length.
lane=0
while [ "$lane" -lt "$jobs" ]; do
  (
    length=$((first + lane))
    while [ "$length" -lt $((first + count)) ]; do
      run_length "$length"
      length=$((length + jobs))
    done
  ) &
  lane=$((lane + 1))
done
wait

failed=0
length=$first
while [ "$length" -lt $((first + count)) ]; do
  cat "$results/$length"
  if grep -q FAIL "$results/$length"; then
    failed=$((failed + 1))
    sed -n '/: Failure$/,/^\[  FAILED/p' "$results/$length.out" | head -40 | sed 's/^/    /'
  fi
  length=$((length + 1))
done
echo "path-lengths: $count lengths from $first, $failed failed"
[ "$failed" -eq 0 ]
