#!/bin/sh
# Checks what the two READMEs say where a user looks it up, each against what the tool
# does (docs/check-examples.sh runs their examples against the packages; this runs in
# a moment, without them):
#   docs/check-readme.sh README.md CHECK_LINE CALL_LINE
# - README.md's report example names the source lines that the recipe gives for a
#   missing image, CHECK_LINE in catalogue_run.cpp and CALL_LINE in startup.cpp (the
#   build reads them from the sources, as it fills them into the manual and the
#   installed README);
# - its table says that error 206 also comes of an image given as standard input,
#   whose bytes are read as the path;
# - it removes the Debian package with one command: the debug symbol package depends
#   on it, and goes with it;
# - README.txt (docs/windows-readme.sh) says what a double click does (the prompt waits
#   at Filename:, and the window closes with the run), that its report's addresses vary
#   from build to build, and that a blank image (mkfs.cpm forgotten) lists zero bytes.
set -u
readme=$1
check=$2
call=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() {
  echo "$*"
  status=1
}

if ! grep -qx ".*/catalogue_run.cpp:$check" "$readme" || ! grep -qx ".*/startup.cpp:$call" "$readme"; then
  fail "README.md: its report example does not name catalogue_run.cpp:$check and startup.cpp:$call"
fi
grep '^| 206 |' "$readme" | grep -q 'standard input' ||
  fail "README.md: the row of 206 does not name an image given as standard input"
removal=$(sed -n '/^- the Debian package:/,/^- the Windows folder/p' "$readme" | sed '$d')
if [ "$(printf '%s\n' "$removal" | grep -o 'apt [a-z]*' | wc -l)" -ne 1 ] ||
  ! printf '%s\n' "$removal" | tr '\n' ' ' | grep -q 'imgdir-dbgsym. *too'; then
  fail "README.md: the Debian package is not removed with one command: $removal"
fi

text=$(mktemp "${TMPDIR:-/tmp}/imgdir-readme-XXXXXX")
trap 'rm -f "$text"' EXIT
sh "$here/windows-readme.sh" 0 "$text"
head -6 "$text" | tr -d '\r' | tr '\n' ' ' |
  grep -q 'double-clicked, it waits at Filename: in a window that closes as soon as the run ends, any report unread' ||
  fail "README.txt: no first sentence of what a double click does: $(head -6 "$text")"
grep -q 'addresses vary by build' "$text" ||
  fail "README.txt: its sample report does not say that the addresses vary from build to build"
tr -d '\r' <"$text" | tr '\n' ' ' | grep -q 'blank image.*mkfs\.cpm.*128 lines of zero bytes' ||
  fail "README.txt: nothing of a blank image, one not yet formatted with mkfs.cpm"
exit $status
