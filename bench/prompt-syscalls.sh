#!/bin/sh
# Counts the system calls that the tool makes at its prompt before the first key: it
# runs under strace in a tmux pane of its own (which answers the cursor queries as a
# terminal does) until it waits for a key, and the calls up to that wait are counted,
# the wait included, by name.
# Usage: bench/prompt-syscalls.sh [build folder]   (default: build; the tool is built
# there when the folder has none, and measured as it is otherwise)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root" && realpath -m "${1:-build}")"
sh "$root/scripts/ensure-packages.sh" strace tmux >/dev/null
[ -x "$build/imgdir" ] || make -s -C "$root" tool BUILD="$build" >/dev/null

work="$(mktemp -d)"
tmux="tmux -S $work/tmux.sock"
trap '$tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
$tmux -f /dev/null new-session -d -x 80 -y 24 -c "$work" \
  "TERM=xterm strace -o $work/trace $build/imgdir; sleep 60"
# Waiting for a key: a poll of standard input that waits for ever, or for the 100 ms
# after which a wait at the prompt looks for a resize (and then waits again). The calls
# are counted up to the first such poll, that poll included.
wait='^poll(\[{fd=0, events=POLLIN}\], 1, \(100\|-1\)\()\|$\)'
tries=0
until grep -q "$wait" "$work/trace" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || { echo "the prompt did not come"; exit 1; }
  sleep 0.1
done
calls="$(grep -n -m 1 "$wait" "$work/trace" | cut -d: -f1)"
echo "system calls before the first key: $calls"
head -n "$calls" "$work/trace" | sed 's/(.*//' | sort | uniq -c | sort -rn |
  awk '{printf "%s %s, ", $2, $1}'
echo
