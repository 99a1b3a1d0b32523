#!/bin/sh
# Runs a GoogleTest program as SHARDS shards side by side (GTEST_TOTAL_SHARDS,
# GTEST_SHARD_INDEX), then shows each shard's output in order; fails when any shard
# fails. The tests of the program must be able to run beside each other.
#   sh scripts/run-shards.sh SHARDS PROGRAM [ARGUMENTS...]
set -u
shards=$1
shift
out=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-shards-XXXXXX") || exit 1
trap 'rm -rf "$out"' EXIT
k=0
while [ "$k" -lt "$shards" ]; do
  (GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$k "$@" >"$out/$k" 2>&1; echo $? >"$out/$k.status") &
  k=$((k + 1))
done
wait
failed=0
k=0
while [ "$k" -lt "$shards" ]; do
  cat "$out/$k"
  [ "$(cat "$out/$k.status")" = 0 ] || { echo "shard $k of $shards failed"; failed=1; }
  k=$((k + 1))
done
exit "$failed"
