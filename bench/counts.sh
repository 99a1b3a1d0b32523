#!/bin/sh
# The counts that a loaded machine does not blur, for the floor (bench/minimal.c) and
# each build of the tool named: instructions of a run (valgrind's callgrind) and per
# listed entry, the code pages a run touches (valgrind's lackey) and how many of them
# hold the tool's own routines, the system calls of a run (strace) and at the prompt
# before the first key (bench/prompt-syscalls.sh), the program's size. The result is the
# table that docs/performance.md shows between its two "counts" marks.
#
# Usage: bench/counts.sh show|write|check DOC NAME=PROGRAM...
#   show   prints the table
#   write  puts it into DOC in place of the table there
#   check  fails, showing the difference, when DOC's table is not the one measured
#          (instructions within 5 %, code pages within 3, every other count exact)
# Every mode fails when a build's prompt takes more than 100 system calls before the
# first key, or its listing run touches more than 40 pages of code or more than 3 of the
# tool's own.
# NAME=PROGRAM: a build of the tool and the column's name (e.g. Release=build/imgdir);
# NAME=PROGRAM:packaged sizes the program as the Debian package installs it, stripped
# as dh_strip strips a program (the counts come from the program as built).
# MKIMAGE in the environment names the image builder (default: build/tests/mkimage).
#
# Each run has the same environment (env -i, one PATH) and the same image path, so the
# counts repeat: the C library's start-up reads the environment. A run lists 128
# entries (the full image); "per listed entry" is that run less a run on the image whose
# 128 entries are all free, divided by 128.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 3 ] || { echo "usage: bench/counts.sh show|write|check DOC NAME=PROGRAM..." >&2; exit 2; }
mode=$1
doc=$2
shift 2
case $mode in show | write | check) ;; *) echo "bench/counts.sh: no mode $mode" >&2; exit 2 ;; esac
sh "$root/scripts/ensure-packages.sh" strace valgrind gcc tmux >/dev/null
mkimage="${MKIMAGE:-$root/build/tests/mkimage}"

# Under /tmp, whatever TMPDIR says: the program's path (which the C library's start-up
# reads) has the same length in every run.
work="$(mktemp -d /tmp/imgdir-counts.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$mkimage" full "$work/full.img"
"$mkimage" empty "$work/empty.img"
cc -O2 -static-pie -o "$work/floor" "$root/bench/minimal.c"
mkdir "$work/run"

# One run of $1 on image $2 in the run folder, under the tool given as the rest.
in_run() {
  program=$1 image=$2
  shift 2
  cp "$work/$image" "$work/run/image.img"
  (cd "$work/run" && env -i PATH=/usr/bin:/bin "$@" "$program" image.img >/dev/null 2>&1) || true
}

instructions() {
  in_run "$1" "$2" valgrind --tool=callgrind --callgrind-out-file="$work/cg"
  awk '/^summary:/ {print $2}' "$work/cg"
}

# The pages of instructions run (an instruction across a page's end counts in both),
# and of those the pages that hold the tool's own routines: the symbols of namespace
# imgdir, and main. Valgrind loads the program at a base of its own; the first
# instruction of the trace is its entry point.
pages() {
  in_run "$1" full.img valgrind --tool=lackey --trace-mem=yes --log-file="$work/lackey"
  entry=$(readelf -h "$1" | awk '/Entry point address/ {print $NF}')
  nm -C -S --defined-only "$1" 2>/dev/null |
    awk '$3 ~ /^[tTwW]$/ && ($4 ~ /^imgdir::/ || $4 == "main") {print $1, $2}' > "$work/own"
  awk -v entry="$entry" '
    function hex(s,   i, n) {
      s = tolower(s); sub(/^0x/, "", s); n = 0
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    FILENAME != "-" && NR == FNR { start[++routines] = hex($1); end[routines] = hex($1) + hex($2); next }
    /^I/ {
      split($2, at, ",")
      address = hex(at[1])
      if (base == "") base = address - hex(entry)
      address -= base
      if (address in seen) next
      seen[address] = 1
      first = int(address / 4096); last = int((address + at[2] - 1) / 4096)
      all[first] = 1; all[last] = 1
      for (r = 1; r <= routines; r++) {
        if (address >= start[r] && address < end[r]) { own[first] = 1; own[last] = 1; break }
      }
    }
    END { print length(all), (routines > 0 ? length(own) : "") }
  ' "$work/own" - < "$work/lackey"
}

# System calls of a run where an older log.txt lies in a folder of the user's own, as
# in the benchmark's timed runs.
calls() {
  in_run "$1" full.img true
  in_run "$1" full.img strace -f -c -o "$work/calls"
  awk '$NF == "total" {print $4}' "$work/calls"
}

prompt_calls() {
  mkdir -p "$work/prompt"
  cp "$1" "$work/prompt/imgdir"
  sh "$root/bench/prompt-syscalls.sh" "$work/prompt" | sed -n 's/^system calls before the first key: //p'
}

# Thousands set apart by commas, as the rest of the document writes them.
commas() {
  echo "$1" | awk '{ n = $1; s = ""; while (length(n) > 3) { s = "," substr(n, length(n) - 2) s; n = substr(n, 1, length(n) - 3) } print n s }'
}

# One column a program: NAME and its counts, one a line, in the table's order. Each is
# measured as $work/bin/imgdir.
measure() {
  name=$1 tool=$3
  mkdir -p "$work/bin"
  program="$work/bin/imgdir"
  cp "${2%:packaged}" "$program"
  installed="$program"
  if [ "${2%:packaged}" != "$2" ]; then
    # As dh_strip: the debug information kept aside in a file named by the build ID,
    # the program stripped, and linked to that file by its name.
    installed="$work/installed"
    id=$(readelf -n "$program" | awk '/Build ID/ {print $NF}')
    debug="$work/$(echo "$id" | cut -c3-).debug"
    objcopy --only-keep-debug --compress-debug-sections "$program" "$debug"
    strip --remove-section=.comment --remove-section=.note -o "$installed" "$program"
    objcopy --add-gnu-debuglink "$debug" "$installed"
  fi
  full=$(instructions "$program" full.img)
  empty=$(instructions "$program" empty.img)
  # shellcheck disable=SC2046 # two counts, split into $1 and $2
  set -- $(pages "$program")
  {
    echo "$name"
    commas "$full"
    echo $(((full - empty + 64) / 128))
    echo "$1"
    echo "${2:-}"
    calls "$program"
    if [ "$tool" = yes ]; then prompt_calls "$program"; else echo; fi
    commas "$(stat -c %s "$installed")"
    commas "$(size "$installed" | awk 'NR == 2 {print $1}')"
  } > "$work/column.$column"
}

column=0
measure floor "$work/floor" no
for named in "$@"; do
  column=$((column + 1))
  program=${named#*=}
  measure "${named%%=*}" "$(realpath "${program%:packaged}")${program#"${program%:packaged}"}" yes
done

(cd "$work" && paste -d'|' $(seq -f 'column.%g' 0 "$column")) | awk -F'|' '
  BEGIN {
    split("count|instructions a run (callgrind, 128 listed)|instructions per listed entry|" \
      "code pages touched (lackey)|the tool'"'"'s own `.text` pages touched|system calls a run|" \
      "system calls before the first key at the prompt|file (bytes)|text (`size`, bytes)", row, "|")
  }
  {
    line = "| " row[NR]
    for (i = 1; i <= NF; i++) line = line " | " $i
    print line " |"
    if (NR == 1) { line = "|---"; for (i = 1; i <= NF; i++) line = line "|---"; print line "|" }
  }' | sed 's/  *|/ |/g' > "$work/table"

# Reads the document's table on standard input and holds it to the measured one ($1),
# cell by cell: the counts that the machine's processor can move are allowed a little
# room (the C library picks its string routines by the processor it finds, under
# valgrind too: instructions within 5 %, pages within 3), every other cell is exact.
within_bounds() {
  awk -F'|' -v measured="$1" '
    function number(cell) { gsub(/[ ,]/, "", cell); return cell }
    BEGIN { while ((getline line < measured) > 0) table[++rows] = line }
    {
      row++
      if (row > rows) { bad = 1; next }
      n = split($0, doc_cells, "|"); split(table[row], build_cells, "|")
      for (i = 2; i < n; i++) {
        d = number(doc_cells[i]); b = number(build_cells[i])
        if (d == b) continue
        if (d !~ /^[0-9]+$/ || b !~ /^[0-9]+$/) { bad = 1; continue }
        if (row == 3 || row == 4) { if (d * 100 > b * 105 || b * 100 > d * 105) bad = 1 }
        else if (row == 5 || row == 6) { if (d - b > 3 || b - d > 3) bad = 1 }
        else bad = 1
      }
    }
    END { exit (bad || row != rows) }'
}

# The prompt's budget, held in every mode: at most this many system calls before the
# first key, in every build measured.
prompt_budget=100
over=$(awk -F'|' -v budget="$prompt_budget" 'NR == 8 {
  for (i = 3; i < NF; i++) { c = $i; gsub(/[ ,]/, "", c); if (c != "" && c + 0 > budget) print c }
}' "$work/table")
if [ -n "$over" ]; then
  cat "$work/table" >&2
  echo "FAIL: the prompt takes more than $prompt_budget system calls before the first key" \
    "(above: the counts)" >&2
  exit 1
fi

# The listing run's code pages, held in every mode: at most this many in all and of the
# tool's own, in every build measured (the floor's column is not held to them).
code_pages_budget=40
own_pages_budget=3
over=$(awk -F'|' -v all="$code_pages_budget" -v own="$own_pages_budget" '
  NR == 5 || NR == 6 {
    for (i = 4; i < NF; i++) {
      c = $i; gsub(/[ ,]/, "", c)
      if (c != "" && c + 0 > (NR == 5 ? all : own)) print c
    }
  }' "$work/table")
if [ -n "$over" ]; then
  cat "$work/table" >&2
  echo "FAIL: a listing run touches more than $code_pages_budget pages of code or more than" \
    "$own_pages_budget of the tool's own (above: the counts)" >&2
  exit 1
fi

begin='<!-- counts: written by bench/counts.sh (make bench-counts) -->'
end='<!-- end of counts -->'
case $mode in
  show) cat "$work/table" ;;
  write | check)
    if ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; then
      echo "$doc: no counts marks ($begin ... $end)" >&2
      exit 1
    fi
    awk -v begin="$begin" -v end="$end" -v table="$work/table" '
      $0 == end { skipping = 0 }
      !skipping { print }
      $0 == begin { while ((getline line < table) > 0) print line; skipping = 1 }
    ' "$doc" > "$work/doc"
    if [ "$mode" = write ]; then
      cat "$work/doc" > "$doc"
      cat "$work/table"
    elif ! awk -v begin="$begin" -v end="$end" '
        $0 == end { inside = 0 }
        inside { print }
        $0 == begin { inside = 1 }' "$doc" | within_bounds "$work/table"; then
      diff -u "$doc" "$work/doc" >&2
      echo "FAIL: $doc's counts are not this build's (above: the document, then the build's;" \
        "make bench-counts writes them)" >&2
      exit 1
    else
      echo "counts: $doc's counts are this build's"
    fi
    ;;
esac
