#!/bin/sh
# Measures a full run (an image with 128 listed entries) of the Release build beside
# bench/minimal.c, the floor: the same reads and writes in C with no checks at all,
# built here as the tool is linked (static, position-independent); bench/floor_calls.c,
# the floor with the system calls the tool makes beyond it. cpmls (cpmtools) lists the
# same image as a peer.
#
# Wall time: bench/harness.c, interleaved (every copy of every program once a round, in
# a shuffled order, over fresh copies of each), as a ratio to the floor with a 95%
# interval. Beside it, from one run each: instructions (valgrind's callgrind; in all,
# and in main, the rest being the C library's start-up and exit), system calls (strace),
# minor page faults and peak RSS (the harness). The load average is shown before and
# after the timed runs: the figures mean little on a busy machine.
#
# Usage: bench/bench.sh [BUILD_FOLDER] [NAME=PROGRAM]...
#   BUILD_FOLDER  the build to measure (default: build), built first with make build
#   NAME=PROGRAM  a further build of the tool to run beside it (e.g. before=/tmp/imgdir)
# ROUNDS (500) and COPIES (4) in the environment change the harness's rounds and copies.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root" && realpath -m "${1:-build}")"
[ $# -gt 0 ] && shift
sh "$root/scripts/ensure-packages.sh" strace valgrind gcc cpmtools >/dev/null
make -s -C "$root" build BUILD="$build" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tests/mkimage" full "$work/full.img"
cp "$root/examples/diskdefs" "$work/diskdefs"  # cpmls -f imgdir reads it from here
cc -O2 -static-pie -o "$work/minimal" "$root/bench/minimal.c"
cc -O2 -static-pie -o "$work/floor-calls" "$root/bench/floor_calls.c"
cc -O2 -Wall -Wextra -o "$work/harness" "$root/bench/harness.c"
cd "$work"

# The programs, one a line: NAME PATH ARGUMENTS... The floor comes first; a second set
# of its copies shows how far the method itself strays.
{
  echo "floor $work/minimal full.img"
  echo "floor-again $work/minimal full.img"
  echo "floor-calls $work/floor-calls full.img"
  echo "imgdir $build/imgdir full.img"
  for extra in "$@"; do
    echo "${extra%%=*} $(realpath "${extra#*=}") full.img"
  done
  echo "cpmls $(command -v cpmls) -f imgdir full.img"
} > programs

# Every imgdir-like program must give the whole listing: 128 lines of 14 bytes.
while read -r name path arguments; do
  case $name in floor* | cpmls) continue ;; esac
  rm -f log.txt
  # shellcheck disable=SC2086
  "$path" $arguments
  [ "$(wc -c < log.txt)" -eq 1792 ] || { echo "$name: unexpected listing"; exit 1; }
done < programs

# The tool's reads and writes, one run under strace.
strace -f -o trace "$build/imgdir" full.img
log_fd=$(sed -n 's/.*openat(.*"log.txt".*= \([0-9]*\)$/\1/p' trace)
image_fd=$(sed -n 's/.*openat(.*"full.img".*= \([0-9]*\)$/\1/p' trace)
echo "imgdir: reads of 32 bytes: $(grep -c "^[0-9 ]*read($image_fd, .*, 32) *= 32\$" trace)" \
  "(of $(grep -c "^[0-9 ]*read($image_fd," trace) reads of the image);" \
  "writes to log.txt: $(grep "^[0-9 ]*write($log_fd, " trace | sed 's/.*= //' | paste -sd' ')"
echo "imgdir: system calls: $(grep -v -e '+++' -e '---' trace | sed 's/^[0-9 ]*//; s/(.*//' |
  sort | uniq -c | awk '{printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1}')"

# The tool's system calls on its three ways to the listing: log.txt new; an older one in
# a folder of the user's own (this one, as the timed runs find it); an older one in a
# folder that others may write to (as /tmp), where its name is looked at again.
calls_of_run() {
  (cd "$1" && strace -f -c -o "$work/calls" "$build/imgdir" full.img > /dev/null)
  awk '$NF == "total" {print $4}' "$work/calls"
}
mkdir -m 1777 shared
cp full.img shared/
rm -f log.txt
new=$(calls_of_run .)
older=$(calls_of_run .)
(cd shared && "$build/imgdir" full.img)
echo "imgdir: system calls in all: $new where log.txt is new, $older where an older one lies" \
  "in a folder of the user's own, $(calls_of_run shared) in a folder open to all"

# One run each: instructions in all and in main, and system calls.
while read -r name path arguments; do
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --callgrind-out-file="cg.$name" "$path" $arguments \
    >/dev/null 2>/dev/null
  total=$(awk '/^summary:/ {print $2}' "cg.$name")
  in_main=$(callgrind_annotate --inclusive=yes --threshold=100 "cg.$name" 2>/dev/null |
    awk '/[: ]main \[/ {gsub(",", "", $1); print $1; exit}')
  # shellcheck disable=SC2086
  strace -f -c -o "strace.$name" "$path" $arguments >/dev/null
  calls=$(awk '$NF == "total" {print $4}' "strace.$name")
  echo "$name ${total:--} ${in_main:--} ${calls:--}"
done < programs > counts

set --
while read -r name path arguments; do
  # shellcheck disable=SC2086
  set -- "$@" -- "$name" "$path" $arguments
done < programs
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
./harness -t -r "${ROUNDS:-500}" -c "${COPIES:-4}" "$@" > harness.out
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "${ROUNDS:-500} rounds, ${COPIES:-4} copies of each program. wall: the median round's" \
  "ratio to the floor, with its 95% interval; wall us: the median round's mean time"
format='%-12s %6s %-16s %8s %10s %8s %6s %7s %8s\n'
# shellcheck disable=SC2059
printf "$format" program wall interval "wall us" instr "in main" calls faults "RSS KiB"
awk -v format="$format" 'NR == FNR {total[$1] = $2; in_main[$1] = $3; calls[$1] = $4; next}
  {printf format, $1, sprintf("%.3f", $2), sprintf("[%.3f, %.3f]", $3, $4), $5, total[$1],
     in_main[$1], calls[$1], $6, $7}' counts harness.out
