#!/bin/sh
# Runs the cpmtools example of the README and the manual, command line for command line,
# with the disk definition in examples/: the image that mkfs.cpm and cpmcp make lists
# as the documentation says, and agrees with cpmls, also with an attribute bit set and
# with a file of two directory entries; and the advised diskdefs, cpmtools' own with this
# one added, keeps the built-in formats (ibm-3740) working.
#   docs/check-cpmtools-example.sh IMGDIR EXAMPLES_FOLDER
set -eu
tool=$1
examples=$(cd "$2" && pwd)
for program in mkfs.cpm cpmcp cpmls cpmchattr; do
  command -v "$program" >/dev/null || { echo "FAIL: $program is not installed (cpmtools)"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-cpmtools-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'hello\r\n' >hello.txt
printf 'notes\r\n' >notes.txt

compare() {
  tr -d '\r ' < log.txt | tr '\200-\377' '\000-\177' | sed 's/\.$//' | LC_ALL=C sort > imgdir.list
  cpmls -f imgdir -u disk.img | grep -v -e '^[0-9]*:$' -e '^$' | LC_ALL=C sort > cpmls.list
  diff imgdir.list cpmls.list && echo same
}
expect_listing() {
  printf '%s\r\n' "$@" >expected
  cmp -s log.txt expected || { echo "FAIL: log.txt: $(od -An -c log.txt | head -4)"; exit 1; }
}

cat /etc/cpmtools/diskdefs "$examples/diskdefs" > diskdefs
truncate -s 184320 disk.img
mkfs.cpm -f imgdir disk.img
cpmcp -f imgdir disk.img hello.txt notes.txt 0:
cpmcp -f imgdir disk.img notes.txt 3:
"$tool" disk.img
expect_listing 'HELLO   .TXT' 'NOTES   .TXT' 'NOTES   .TXT'
[ "$(compare)" = same ] || { echo "FAIL: imgdir and cpmls disagree"; compare; exit 1; }

# Read-only is bit 7 of the first type byte; a file of 20000 bytes takes two entries
# (16 KiB each), of which only the first is listed; a name without type.
cpmchattr -f imgdir disk.img r 0:hello.txt
head -c 20000 /dev/zero >big.bin
cpmcp -f imgdir disk.img big.bin 0:
cpmcp -f imgdir disk.img notes.txt 0:readme
"$tool" disk.img
expect_listing "HELLO   .$(printf '\324')XT" 'NOTES   .TXT' 'NOTES   .TXT' 'BIG     .BIN' \
  'README  .   '
[ "$(compare)" = same ] || { echo "FAIL: imgdir and cpmls disagree"; compare; exit 1; }
# A diskdefs in the current folder replaces cpmtools' own: the built-in formats must
# still be there.
mkfs.cpm -f ibm-3740 other.img || { echo "FAIL: the built-in format ibm-3740 is gone"; exit 1; }
cpmls -f ibm-3740 other.img >/dev/null || { echo "FAIL: cpmls -f ibm-3740"; exit 1; }
echo "the cpmtools example lists as documented and agrees with cpmls; ibm-3740 still works"
