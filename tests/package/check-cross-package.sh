#!/bin/sh
# Checks one Debian package of a build for another processor (mk/cross.mk)
# and its debug symbol package beside it:
#   tests/package/check-cross-package.sh DEB SAMPLE EXPECTED
# - its fields, and its files: those of EXPECTED, this machine's own package; lintian without an error or a
#   warning on both packages;
# - the program unpacked from it is a static program for its processor that, under
#   qemu-user, lists SAMPLE byte for byte and reports a missing image with 2;
# - with the debug symbol package, that report resolves with the tool chain's addr2line,
#   by the documents' recipe, to the check after the image's open and start-up's call
#   (tests/check-report-lines.sh).
set -u
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
expected=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-cross-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $(basename "$deb"): $*"
  failures=$((failures + 1))
}

field() { dpkg-deb -f "$deb" "$1"; }
arch=$(field Architecture)
case $arch in
  arm64) qemu=qemu-aarch64 triplet=aarch64-linux-gnu elf='ELF 64-bit LSB .*ARM aarch64' ;;
  armel) qemu=qemu-arm triplet=arm-linux-gnueabi elf='ELF 32-bit LSB .*ARM, EABI5' ;;
  armhf) qemu=qemu-arm triplet=arm-linux-gnueabihf elf='ELF 32-bit LSB .*ARM, EABI5' ;;
  i386) qemu=qemu-i386 triplet=i686-linux-gnu elf='ELF 32-bit LSB .*Intel 80386' ;;
  mips64el) qemu=qemu-mips64el triplet=mips64el-linux-gnuabi64 elf='ELF 64-bit LSB .*MIPS, MIPS64' ;;
  ppc64el) qemu=qemu-ppc64le triplet=powerpc64le-linux-gnu elf='ELF 64-bit LSB .*64-bit PowerPC' ;;
  riscv64) qemu=qemu-riscv64 triplet=riscv64-linux-gnu elf='ELF 64-bit LSB .*RISC-V' ;;
  s390x) qemu=qemu-s390x triplet=s390x-linux-gnu elf='ELF 64-bit MSB .*IBM S/390' ;;
  *) echo "FAIL: $(basename "$deb"): no check for architecture $arch"; exit 1 ;;
esac
version=$(field Version)
dbgsym="$(dirname "$deb")/imgdir-dbgsym_${version}_$arch.deb"
[ -f "$dbgsym" ] || { echo "FAIL: no $dbgsym beside $deb"; exit 1; }
[ "$(basename "$deb")" = "imgdir_${version}_$arch.deb" ] || fail "named apart from its fields"
[ "$(field Package)" = imgdir ] || fail "Package: $(field Package)"
[ "$(field Section)" = otherosfs ] || fail "Section: $(field Section)"
[ -z "$(field Depends)" ] || fail "a static program depends on: $(field Depends)"

# The same files as this machine's own package, EXPECTED (check-packages.sh checks
# that list).
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/deb.files"
dpkg-deb -c "$expected" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/deb.expected"
cmp -s "$work/deb.files" "$work/deb.expected" ||
  fail "its files: $(diff "$work/deb.expected" "$work/deb.files" | grep '^[<>]')"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "  " $0 }' >"$work/owners"
[ ! -s "$work/owners" ] || fail "files not owned by root: $(cat "$work/owners")"

# The dbgsym package takes over Static-Built-Using from the program's stanza (bookworm's
# debhelper drops only Built-Using there), which this lintian does not know; the
# package's own override does not reach it.
{ lintian --fail-on error,warning --display-info --pedantic "$deb" &&
    lintian --fail-on error,warning --display-info --pedantic --suppress-tags unknown-field \
      "$dbgsym"; } >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
grep '^[EWI]:' "$work/lintian" | sed 's/^/  lintian: /'

# The packaged program, run under qemu from a folder of its own.
root="$work/root"
dpkg-deb -x "$deb" "$root"
tool="$root/usr/bin/imgdir"
file -b "$tool" | grep -q "$elf.*statically linked\|$elf.*static-pie linked" ||
  fail "usr/bin/imgdir is no static $arch program: $(file -b "$tool")"
printf '%s\r\n' 'PIP     .COM' 'STAT    .COM' 'MBASIC  .COM' 'HELLO   .BAS' 'LETTERS .DOC' \
  'GAMES   .BAS' 'SUBMIT  .SU'"$(printf '\302')" 'ARCHIVE .LBR' >"$work/sample.listing"
mkdir "$work/run"
(cd "$work/run" && "$qemu" "$tool" "$sample" >"$work/run.out" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/run.out" ]; then
  fail "the packaged tool exits $status: $(head -c 200 "$work/run.out")"
fi
cmp -s "$work/run/log.txt" "$work/sample.listing" ||
  fail "the packaged tool's listing: $(od -An -c "$work/run/log.txt" | head -3)"
(cd "$work/run" && "$qemu" "$tool" "$work/missing.img" >"$work/missing.out")
status=$?
if [ "$status" -ne 2 ] || ! grep -q '^Runtime error 2 at \$[0-9A-F]\{8\}' "$work/missing.out"; then
  fail "a missing image: exit status $status, $(head -c 100 "$work/missing.out")"
fi

# The debug symbol package holds the debug file named by the program's build ID, which
# turns that report into source lines (its locations count from 0: offsets from the
# load address, or the addresses themselves for a program at fixed addresses).
[ "$(dpkg-deb -f "$dbgsym" Depends)" = "imgdir (= $version)" ] ||
  fail "dbgsym Depends: $(dpkg-deb -f "$dbgsym" Depends)"
id=$(LC_ALL=C readelf -n "$tool" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
debug="usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
if [ -z "$id" ] || [ "$(dpkg-deb -f "$dbgsym" Build-Ids)" != "$id" ]; then
  fail "dbgsym Build-Ids: $(dpkg-deb -f "$dbgsym" Build-Ids), the program's: $id"
fi
LC_ALL=C readelf -S "$tool" | grep -q '\.debug_info' && fail "usr/bin/imgdir is not stripped"
dpkg-deb -x "$dbgsym" "$root"
# The release program: the invariants stated in the code are not checked (NDEBUG), so
# nothing calls their failure routine, which the link then leaves out.
LC_ALL=C readelf -sW "$root/$debug" | grep -q ' _ZN6imgdir7runtime15InvariantFailed' &&
  fail "usr/bin/imgdir checks the code's invariants: it is not built as a release (NDEBUG)"
sh "$(dirname "$0")/../check-report-lines.sh" "$triplet-addr2line" "$root/$debug" \
  "$work/missing.out" >"$work/where" 2>&1 || fail "$triplet-addr2line with the debug file: $(cat "$work/where")"

echo "packages: $(basename "$deb"), $(basename "$dbgsym") under $qemu: $failures failed"
[ "$failures" -eq 0 ]
