#!/bin/sh
# Checks facts that the two READMEs state where a user looks them up, against the tool
# and the manual (docs/check-examples.sh runs their examples against the packages; this
# runs in a moment, without them). Facts, not sentences: a paragraph may be reworded.
#   docs/check-readme.sh README.md MANUAL
# - README.md names each exit status that the manual's EXIT STATUS names, in its table;
# - the table's row of 206 names an image given as standard input;
# - the manual section it sends a report to exists in the manual;
# - the Debian package is removed with one command (the debug symbol package depends
#   on it, and goes with it);
# - README.txt (docs/windows-readme.sh) names a double click and the prompt
#   Filename:, shows its report's addresses as ones that vary by build, and names a
#   blank image (mkfs.cpm forgotten) and its 128 lines.
set -u
readme=$1
manual=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() {
  echo "$*"
  status=1
}

# The manual's EXIT STATUS entries are ".TP" then ".B NUMBER" (or ".BR" with a range).
statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$manual" | sed -n '/^\.TP$/{n;p;}' |
  sed 's/\\-/-/' | grep -oE '^\.BR? -?[0-9]+' | grep -oE -- '-?[0-9]+$' | sort -un)
[ -n "$statuses" ] || fail "$manual: no exit status found in EXIT STATUS"
table=$(grep '^| ' "$readme")
for number in $statuses; do
  printf '%s\n' "$table" | grep -qE -- "^\| ([^|]*[^0-9-])?$number([^0-9][^|]*)? \|" ||
    fail "README.md: the exit status $number of the manual has no row in the table"
done
printf '%s\n' "$table" | grep '^| 206 |' | grep -q 'standard input' ||
  fail "README.md: the row of 206 does not name an image given as standard input"
section=$(tr -s ' \n' '  ' <"$readme" | grep -o 'manual.s "[^"]*"' | sed 's/.*"\(.*\)"/\1/' | head -1)
if [ -z "$section" ]; then
  fail "README.md: it sends no report to a section of the manual"
elif ! grep -qx "\.S[HS] $section" "$manual"; then
  fail "README.md: the manual has no section \"$section\""
fi
removal=$(sed -n '/^- the Debian package:/,/^- the Windows folder/p' "$readme" | sed '$d')
if [ "$(printf '%s\n' "$removal" | grep -o 'apt [a-z]*' | wc -l)" -ne 1 ] ||
  ! printf '%s\n' "$removal" | grep -q 'imgdir-dbgsym'; then
  fail "README.md: the Debian package is not removed with one command: $removal"
fi

text=$(mktemp "${TMPDIR:-/tmp}/imgdir-readme-XXXXXX")
trap 'rm -f "$text"' EXIT
sh "$here/windows-readme.sh" 0 "$text"
flat=$(tr -d '\r' <"$text" | tr -s ' \n' '  ')
if ! printf '%s\n' "$flat" | grep -qi 'double.click' ||
  ! printf '%s\n' "$flat" | grep -q 'Filename:'; then
  fail "README.txt: it does not say what a double click does (the prompt, Filename:)"
fi
printf '%s\n' "$flat" | grep -q 'vary' ||
  fail "README.txt: its sample report does not say that the addresses vary from build to build"
printf '%s\n' "$flat" | grep -qi 'blank image.*mkfs\.cpm.*128' ||
  fail "README.txt: nothing of a blank image, one not yet formatted with mkfs.cpm"
exit $status
