#!/bin/sh
# Measures a full run (128 listed entries) of the Release build:
#   system calls (strace), reads and writes with their sizes, peak RSS (GNU time),
#   instructions (callgrind), and wall time against bench/minimal.c (hyperfine).
# Usage: bench/bench.sh [build folder]   (default: build)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root" && realpath -m "${1:-build}")"
sh "$root/scripts/ensure-packages.sh" strace valgrind time hyperfine gcc >/dev/null
make -s -C "$root" build BUILD="$build" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tests/mkimage" full "$work/full.img"
cc -O2 -static-pie -o "$work/minimal" "$root/bench/minimal.c"
tool="$build/imgdir"
cd "$work"

echo "== imgdir on a full 128-entry image ($tool)"
strace -f -o "$work/trace" "$tool" full.img
[ "$(wc -c < log.txt)" -eq 1792 ] || { echo "unexpected listing"; exit 1; }
calls=$(grep -cv -e '^[0-9]* *+++' -e '^[0-9]* *---' "$work/trace")
log_fd=$(sed -n 's/.*openat(.*"log.txt".*= \([0-9]*\)$/\1/p' "$work/trace")
image_fd=$(sed -n 's/.*openat(.*"full.img".*= \([0-9]*\)$/\1/p' "$work/trace")
reads=$(grep -c "^[0-9 ]*read($image_fd, .*, 32) *= 32\$" "$work/trace" || true)
echo "system calls:       $calls"
echo "reads of 32 bytes:  $reads (of $(grep -c "^[0-9 ]*read($image_fd," "$work/trace") reads of the image)"
echo "writes to log.txt:  $(grep -c "^[0-9 ]*write($log_fd, " "$work/trace"), sizes: $(grep "^[0-9 ]*write($log_fd, " "$work/trace" | sed 's/.*= //' | tr '\n' ' ')"
echo "all calls:          $(grep -v -e '+++' -e '---' "$work/trace" | sed 's/^[0-9 ]*//; s/(.*//' | sort | uniq -c | awk '{printf "%s %s, ", $2, $1}')"

rss=$(/usr/bin/time -v "$tool" full.img 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
echo "peak RSS:           $rss KiB"

valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$tool" full.img >/dev/null 2>"$work/cg.err"
instructions=$(awk '/^summary:/ {print $2}' "$work/cg.out")
echo "instructions:       $instructions"

hyperfine -N --warmup 50 --runs 2000 --export-json "$work/h.json" \
  "$tool full.img" "$work/minimal full.img" >/dev/null 2>&1
python3 - "$work/h.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
tool, minimal = results[0]["mean"], results[1]["mean"]
print(f"wall time:          {tool*1e6:.0f} us, minimal C program {minimal*1e6:.0f} us, "
      f"ratio {tool/minimal:.2f}")
PY
