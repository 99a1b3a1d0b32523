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
# Waiting for a key: the trace ends in a poll of standard input that has not returned.
tries=0
until tail -n 1 "$work/trace" 2>/dev/null | grep -q '^poll(\[{fd=0.*, -1$\|^poll(\[{fd=0[^=]*$'; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || { echo "the prompt did not come"; exit 1; }
  sleep 0.1
done
# The trace's last line, the poll still waiting, has no line end yet: awk counts it too.
echo "system calls before the first key: $(awk 'END {print NR}' "$work/trace")"
sed 's/(.*//' "$work/trace" | sort | uniq -c | sort -rn | awk '{printf "%s %s, ", $2, $1}'
echo
