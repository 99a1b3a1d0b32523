#!/bin/sh
# Turns the report of a run on a missing image into source lines as the documents'
# recipe does, and checks that it names the check that failed and the call on the way
# back, where the sources have them: the I/O check after the image's open in the
# catalogue run, then start-up's call of the catalogue run.
#   tests/check-report-lines.sh ADDR2LINE PROGRAM REPORT [CODE_BASE]
# PROGRAM is what ADDR2LINE reads: the program with its debug information, or its
# debug file. REPORT is the run's standard output, CR LF and all. CODE_BASE
# (hexadecimal, 0 when not given) is added to each location: a program whose report
# gives offsets from an image base other than 0 (64-bit Windows).
#
# The report's locations are return locations, each the instruction after a call; that
# instruction may belong to the next source line, or to another statement altogether.
# The recipe gives addr2line each location less one, an address inside the call itself.
set -u
addr2line=$1
program=$2
report=$3
base=${4:-0}
sources=$(cd "$(dirname "$0")/.." && pwd)/src

# The line of the first `IoCheck();` after the line that holds TEXT in FILE.
check_after() {
  awk -v text="$2" 'index($0, text) { found = 1; next }
    found && /^[ \t]*IoCheck\(\);/ { print FNR; exit }' "$1"
}
check=$(check_after "$sources/catalogue/catalogue_run.cpp" 'OpenByteFile(g_image, g_image_path);')
call=$(awk '/RunOutermost\(/ { found = 1 } found && /^[ \t]*routine\(\);/ { print FNR; exit }' \
  "$sources/runtime/startup.cpp")
if [ -z "$check" ] || [ -z "$call" ]; then
  echo "FAIL: the sources have no check after the image's open ('$check') or no call of" \
    "the catalogue run in start-up ('$call')"
  exit 1
fi

# The recipe: each location of the lines that start with two blanks, less one. (Its
# words are the locations, as a user types the loop.)
# shellcheck disable=SC2013
where=$(for a in $(grep '^  \$' "$report" | cut -c4-11); do
  printf '%x\n' $((0x$a + 0x$base - 1))
done | "$addr2line" -e "$program" 2>&1)

# Two locations (the stop, its one frame line), each a source line. (The routines'
# names are left out: mingw-w64's addr2line does not demangle a 32-bit program's.)
expected="src/catalogue/catalogue_run.cpp:$check src/runtime/startup.cpp:$call"
got=$(printf '%s\n' "$where" | sed -E 's|^.*/(src/[^/]*/[^/]*\.cpp:[0-9]+)( \(discriminator [0-9]+\))?$|\1|' |
  tr '\n' ' ' | sed 's/ $//')
if ! head -1 "$report" | grep -q '^Runtime error 2 at \$[0-9A-F]\{8\}'; then
  echo "FAIL: not the report of a missing image: $(tr -d '\r' <"$report")"
  exit 1
elif [ "$got" != "$expected" ]; then
  echo "FAIL: $addr2line on $program names"
  printf '%s\n' "$where" | sed 's/^/    /'
  echo "  for the report"
  tr -d '\r' <"$report" | sed 's/^/    /'
  echo "  and not the lines of the sources:"
  echo "    catalogue_run.cpp:$check (the check after the open), startup.cpp:$call (the call)"
  exit 1
fi
printf '%s\n' "$where"
