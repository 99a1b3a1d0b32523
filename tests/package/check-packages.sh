#!/bin/sh
# Checks the packages that `make package` made:
#   tests/package/check-packages.sh DIST SAMPLE
# - the Debian package: its fields (Built-Using naming the glibc of this machine's C
#   library, which the static program holds), its files, lintian without an error or a
#   warning, Debian's hardening in its program (hardening-check; the stack protector
#   and the fortified calls, which hardening-check looks for among dynamic symbols that
#   a static program has none of, in the debug file's symbols), and the tool unpacked
#   from it (dpkg-deb -x into a temporary root) lists SAMPLE, its manual renders, its
#   README and manual speak of the installed tool and not of the build;
# - the debug symbol package: its fields and its one debug file, named by the packaged
#   program's build ID, lintian as above; with it, the packaged tool's report on a
#   missing image resolves with addr2line, by the documents' recipe, to the check
#   after the open and start-up's call (tests/check-report-lines.sh); the zip's program
#   with the debug zip, likewise;
# - the zip: a PE32 console program for Intel 80386 with its version resource (and its
#   manifest, ASLR and oldest Windows: tests/windows/check-exe-header.sh), which
#   lists the sample as the Debian package's program does (run on the 32-bit Windows
#   route); README.txt, the manual as text and the licence, each with CR LF and nothing
#   of Linux; the sample image; the disk definition with LF, as cpmtools reads it; the
#   debug zip with the program's debug file;
# - every other processor's package and its debug symbol package beside them
#   (check-cross-package.sh).
set -u
dist=$(cd "$1" && pwd)
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The listing of examples/sample.img.
printf '%s\r\n' 'PIP     .COM' 'STAT    .COM' 'MBASIC  .COM' 'HELLO   .BAS' 'LETTERS .DOC' \
  'GAMES   .BAS' 'SUBMIT  .SU'"$(printf '\302')" 'ARCHIVE .LBR' >"$work/sample.listing"

# Exactly one package of each kind, and the same version in both names.
set -- "$dist"/imgdir_*_amd64.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: not one Debian package in $dist: $*"
  exit 1
fi
deb=$1
version=${deb##*/imgdir_}
version=${version%_amd64.deb}
zip="$dist/imgdir-$version-win32.zip"
[ -f "$zip" ] || { echo "FAIL: no $zip beside $deb"; exit 1; }
dbgsym="$dist/imgdir-dbgsym_${version}_amd64.deb"
[ -f "$dbgsym" ] || { echo "FAIL: no $dbgsym beside $deb"; exit 1; }

# --- the Debian package -------------------------------------------------------------

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = imgdir ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the file name says $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = otherosfs ] || fail "Section: $(field Section)"
[ -z "$(field Depends)" ] || fail "a static program depends on: $(field Depends)"
[ "$(field Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field Multi-Arch)"
glibc=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "libc6-dev:$(field Architecture)")
[ "$(field Built-Using)" = "$glibc" ] || fail "Built-Using: $(field Built-Using), the C library: $glibc"
# The static program holds glibc and gcc's unwinder (libgcc_eh, from the source gcc-N).
gcc=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' \
  "$(dpkg -S "$(readlink -f "$(gcc -print-file-name=libgcc_eh.a)")" | sed -n '1s/: .*//p')")
[ "$(field Static-Built-Using)" = "$gcc, $glibc" ] ||
  fail "Static-Built-Using: $(field Static-Built-Using), not $gcc, $glibc"
# Written for users, in Debian's words: no "folder" of Windows.
field Description | grep -qiw folder && fail "the description says folder: $(field Description)"
[ "$(field Description | wc -l)" -ge 5 ] || fail "no long description: $(field Description)"
# The layout's numbers, filled in from the build.
field Description | grep -q '40 tracks of 9 sectors of 512 bytes' ||
  fail "the description lacks the layout: $(field Description)"

dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/deb.files"
cat >"$work/deb.expected" <<'EOF'
./usr/bin/imgdir
./usr/share/doc/imgdir/README.md
./usr/share/doc/imgdir/changelog.gz
./usr/share/doc/imgdir/copyright
./usr/share/doc/imgdir/diskdefs
./usr/share/doc/imgdir/sample.img
./usr/share/lintian/overrides/imgdir
./usr/share/man/man1/imgdir.1.gz
EOF
cmp -s "$work/deb.files" "$work/deb.expected" ||
  fail "the Debian package's files: $(diff "$work/deb.expected" "$work/deb.files" | grep '^[<>]')"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "  " $0 }' >"$work/owners"
[ ! -s "$work/owners" ] || fail "files not owned by root: $(cat "$work/owners")"

# lintian: no error and no warning (its notes are shown).
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian" 2>&1 ||
    fail "lintian: $(cat "$work/lintian")"
  grep '^[EWI]:' "$work/lintian" | sed 's/^/  lintian: /'
else
  fail "lintian is not installed"
fi

# The tool from the unpacked package lists the sample, as an unprivileged user would
# find it: in the temporary root, run from a folder of its own.
root="$work/root"
dpkg-deb -x "$deb" "$root"
tool="$root/usr/bin/imgdir"
file -b "$tool" | grep -q 'ELF 64-bit.*x86-64.*static-pie linked' ||
  fail "usr/bin/imgdir is no static x86-64 program: $(file -b "$tool")"
mkdir "$work/run"
(cd "$work/run" && "$tool" "$sample" >"$work/run.out" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "the packaged tool exits $status: $(head -c 200 "$work/run.out")"
[ ! -s "$work/run.out" ] || fail "the packaged tool printed: $(head -c 200 "$work/run.out")"
cmp -s "$work/run/log.txt" "$work/sample.listing" ||
  fail "the packaged tool's listing: $(od -An -c "$work/run/log.txt" | head -3)"
(cd "$work/run" && "$tool" "$work/missing.img" >"$work/missing.out")
status=$?
if [ "$status" -ne 2 ] || ! grep -q '^Runtime error 2 at \$[0-9A-F]\{8\}' "$work/missing.out"; then
  fail "a missing image: exit status $status, $(head -c 100 "$work/missing.out")"
fi
# The package's version (debian/changelog's) is the tool's own (CMakeLists.txt's).
said=$("$tool" --version | tr -d '\r')
[ "$said" = "imgdir $version" ] ||
  fail "the packaged tool says $said, the package is $version (debian/changelog)"

# The README's links lead to files in the same folder: the docs/ of the checkout are
# not shipped.
docs="$root/usr/share/doc/imgdir"
grep -o '\]([^)]*)' "$docs/README.md" | sed 's/^](\(.*\))$/\1/' | grep -v '://' >"$work/links"
while read -r target; do
  [ -e "$docs/$target" ] || fail "the packaged README links $target, which the package lacks"
done <"$work/links"

LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/imgdir.1.gz" 2>"$work/man.err" \
  >"$work/man.txt"
tail -1 "$work/man.txt" | grep -q "imgdir $version" || fail "the packaged manual does not name imgdir $version"
[ ! -s "$work/man.err" ] || fail "the packaged manual: $(cat "$work/man.err")"
# The installed README and manual are for a user of the installed tool: nothing of the
# checkout, its build folders or its make targets; the sample they list is installed.
for text in "$docs/README.md" "$work/man.txt"; do
  grep -n -E '\<make (run|test|install|uninstall|build|package|windows|win32)|\<(build|build-win32|dist|docs|examples)/|check-[a-z-]*\.sh|\]\(' "$text" \
    >"$work/build-words" && fail "$(basename "$text") speaks of the build: $(head -3 "$work/build-words")"
done
cmp -s "$docs/sample.img" "$sample" || fail "the packaged sample.img is not examples/sample.img"

# --- the debug symbol package -------------------------------------------------------

dbgfield() { dpkg-deb -f "$dbgsym" "$1"; }
[ "$(dbgfield Package)" = imgdir-dbgsym ] || fail "dbgsym Package: $(dbgfield Package)"
[ "$(dbgfield Version)" = "$version" ] || fail "dbgsym Version: $(dbgfield Version)"
[ "$(dbgfield Depends)" = "imgdir (= $version)" ] || fail "dbgsym Depends: $(dbgfield Depends)"
[ "$(dbgfield Section)" = debug ] || fail "dbgsym Section: $(dbgfield Section)"
# The stripped program names its debug file by its build ID.
id=$(LC_ALL=C readelf -n "$tool" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$id" ] || fail "usr/bin/imgdir carries no build ID"
debug="usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
[ "$(dbgfield Build-Ids)" = "$id" ] || fail "dbgsym Build-Ids: $(dbgfield Build-Ids), the program's: $id"
dpkg-deb -c "$dbgsym" | awk '{ print $6 }' | grep -v '/$' | sort >"$work/dbgsym.files"
printf './%s\n' "$debug" usr/share/doc/imgdir-dbgsym | sort >"$work/dbgsym.expected"
cmp -s "$work/dbgsym.files" "$work/dbgsym.expected" ||
  fail "the dbgsym package's files: $(diff "$work/dbgsym.expected" "$work/dbgsym.files" | grep '^[<>]')"
LC_ALL=C readelf -S "$tool" | grep -q '\.debug_info' && fail "usr/bin/imgdir is not stripped"
LC_ALL=C readelf -S "$tool" | grep -q '\.comment' && fail "usr/bin/imgdir keeps its .comment"

# Debian's hardening: relocations read-only after start-up and bound at once
# (hardening-check); the stack protector and the fortified calls in the tool's own
# routines (hardening-check looks for them among dynamic symbols, which a static
# program has none of; the C library's routines call __stack_chk_fail whatever the
# tool was built with): the calls of the packaged program's code, by the routines that
# the debug file's symbols name.
hardening-check "$tool" >"$work/hardening" 2>&1
for line in 'Read-only relocations: yes' 'Immediate binding: yes'; do
  grep -q "^ $line\$" "$work/hardening" || fail "hardening-check: not $line: $(cat "$work/hardening")"
done
dpkg-deb --fsys-tarfile "$dbgsym" | tar -xOf - "./$debug" >"$work/imgdir.debug"
LC_ALL=C readelf -sW "$work/imgdir.debug" | awk '$4 == "FUNC" { print $2, $3, $8 }' >"$work/routines"
LC_ALL=C objdump -d --no-show-raw-insn "$tool" | awk '$2 == "call" { print $1, $3 }' >"$work/calls"
awk '
  function hex(text,   i, value) {
    sub(/^0x/, "", text); sub(/:$/, "", text); text = tolower(text); value = 0
    for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }
  NR == FNR {
    if ($3 == "__stack_chk_fail") protector[hex($1)] = 1
    else if ($3 ~ /^_*[a-z]+_chk$/) fortified[hex($1)] = 1
    else if ($3 ~ /^_ZN6imgdir/) {
      n++; start[n] = hex($1); end[n] = start[n] + ($2 ~ /^0x/ ? hex($2) : $2 + 0)
    }
    next
  }
  {
    at = hex($1); to = hex($2)
    if (!(to in protector) && !(to in fortified)) next
    for (i = 1; i <= n; i++) if (at >= start[i] && at < end[i]) break
    if (i > n) next
    if (to in protector) protected++; else checked++
  }
  END { print protected + 0, checked + 0 }' "$work/routines" "$work/calls" >"$work/hardened"
read -r protected checked <"$work/hardened"
# The release program: the invariants stated in the code are not checked (NDEBUG), so
# nothing calls their failure routine, which the link then leaves out.
grep -q ' _ZN6imgdir7runtime15InvariantFailed' "$work/routines" &&
  fail "usr/bin/imgdir checks the code's invariants: it is not built as a release (NDEBUG)"
[ "$protected" -gt 0 ] || fail "the tool's routines have no stack protector"
[ "$checked" -gt 0 ] || fail "the tool's routines make no fortified call (_FORTIFY_SOURCE)"
echo "  hardening: $protected stack checks and $checked fortified calls in the tool's routines"
if command -v lintian >/dev/null 2>&1; then
  # unknown-field: Static-Built-Using, which the dbgsym package takes from the program's
  # and this lintian does not know yet (the program's package overrides it).
  lintian --fail-on error,warning --display-info --pedantic --suppress-tags unknown-field \
    "$dbgsym" >"$work/lintian.dbgsym" 2>&1 ||
    fail "lintian on the dbgsym package: $(cat "$work/lintian.dbgsym")"
fi

# Installed beside the package in the temporary root, the debug file turns the packaged
# tool's report on a missing image (run above) into source lines, by the documents'
# recipe: the listing run's check after the open, start-up's call of the listing run.
dpkg-deb -x "$dbgsym" "$root"
report_lines="$(dirname "$0")/../check-report-lines.sh"
sh "$report_lines" addr2line "$root/$debug" "$work/missing.out" >"$work/where" 2>&1 ||
  fail "addr2line with the debug file: $(cat "$work/where")"
# The way the manual gives: addr2line on the installed program finds the debug file by
# the build ID under /usr/lib/debug (here the temporary root's, mounted there in a mount
# namespace of its own; skipped where that cannot be done).
if unshare -m true 2>/dev/null && [ -d /usr/lib/debug ]; then
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  unshare -m sh -c 'mount --bind "$1/usr/lib/debug" /usr/lib/debug && shift && sh "$@"' \
    sh "$root" "$report_lines" addr2line "$tool" "$work/missing.out" >"$work/where.id" 2>&1 ||
    fail "addr2line -e usr/bin/imgdir by build ID: $(cat "$work/where.id")"
else
  echo "  (addr2line by build ID under /usr/lib/debug: not checked, no mount namespace here)"
fi

# --- the zip --------------------------------------------------------------------------

top="imgdir-$version-win32"
unzip -Z1 "$zip" | sort >"$work/zip.files"
printf "$top/%s\n" LICENSE.txt README.txt diskdefs imgdir.exe imgdir.txt sample.img >"$work/zip.expected"
cmp -s "$work/zip.files" "$work/zip.expected" ||
  fail "the zip's files: $(diff "$work/zip.expected" "$work/zip.files" | grep '^[<>]')"
debug_zip="$dist/imgdir-$version-win32-debug.zip"
[ "$(unzip -Z1 "$debug_zip" 2>&1)" = "$top/imgdir.exe.debug" ] ||
  fail "the debug zip does not hold $top/imgdir.exe.debug alone: $(unzip -Z1 "$debug_zip" 2>&1)"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
exe="$work/zip/$top/imgdir.exe"
file -b "$exe" | grep -q '^PE32 executable (console) Intel 80386' ||
  fail "imgdir.exe is no 32-bit console program: $(file -b "$exe")"
sh "$(dirname "$0")/../windows/check-version-resource.sh" "$exe" "$version" >/dev/null ||
  fail "imgdir.exe's version resource: $(sh "$(dirname "$0")/../windows/check-version-resource.sh" "$exe" "$version")"
# Its manifest (asInvoker), ASLR and its oldest Windows, read back out of the file.
sh "$(dirname "$0")/../windows/check-exe-header.sh" "$exe" >"$work/header.out" ||
  fail "imgdir.exe's header: $(cat "$work/header.out")"
manual="$work/zip/$top/imgdir.txt"
grep -q "^IMGDIR(1) .*User Commands" "$manual" || fail "imgdir.txt is not the manual"
grep -q "imgdir $version" "$manual" || fail "imgdir.txt does not name imgdir $version"
grep -q "ERRORLEVEL" "$work/zip/$top/README.txt" || fail "README.txt has no exit codes for Windows"
# Text for Windows users: CR LF on every line, ASCII, and nothing of Linux (its paths,
# its environment, its build).
for text in README.txt imgdir.txt LICENSE.txt diskdefs; do
  path="$work/zip/$top/$text"
  if [ $text = diskdefs ]; then
    ! grep -q "$(printf '\r')" "$path" || fail "diskdefs has CR bytes, which cpmtools refuses"
  else
    [ -z "$(grep -v "$(printf '\r')\$" "$path" | head -1)" ] || fail "$text has lines without CR LF"
  fi
  LC_ALL=C grep -q '[^ -~[:cntrl:]]' "$path" && fail "$text holds bytes beyond ASCII"
  grep -n -w -E '/usr|TERM|LC_ALL|LC_CTYPE|LANG|Linux|cmake|make (run|test|install|package)|apt|apt-get|sudo|man' \
    "$path" >"$work/linux" && fail "$text speaks of Linux: $(head -3 "$work/linux")"
done

cmp -s "$work/zip/$top/sample.img" "$sample" || fail "the zip's sample.img is not examples/sample.img"
# README.txt is a quick start: its first screen (30 lines) opens a prompt in the folder,
# lists the sample, says where log.txt lands, gives the exit code and what a double
# click does; and it says that diskdefs is a cpmtools file.
head -30 "$work/zip/$top/README.txt" | tr -d '\r' >"$work/first-screen"
for words in 'Command Prompt' 'PowerShell' 'imgdir sample.img' 'log.txt' 'current folder' \
  'exit code' 'ERRORLEVEL' 'double-click'; do
  grep -q -F "$words" "$work/first-screen" || fail "README.txt's first screen does not say: $words"
done
grep -q 'cpmtools file' "$work/zip/$top/README.txt" || fail "README.txt does not say diskdefs is a cpmtools file"
# cpmtools reads the zip's disk definition as it comes.
if command -v mkfs.cpm >/dev/null 2>&1; then
  mkdir "$work/cpm"
  (cd "$work/cpm" && cp "$work/zip/$top/diskdefs" . && truncate -s 184320 disk.img &&
    mkfs.cpm -f imgdir disk.img) >"$work/cpm.out" 2>&1 ||
    fail "mkfs.cpm -f imgdir with the zip's diskdefs: $(cat "$work/cpm.out")"
else
  fail "cpmtools is not installed"
fi

# The zip's program lists the sample byte for byte as the Debian package's does (the
# listing above), run on the 32-bit Windows route (tests/windows/wine32-route.sh).
if route=$(bash "$(dirname "$0")/../windows/wine32-route.sh"); then
  cp -a "$route/prefix" "$work/wineprefix"
  mkdir "$work/zip-run"
  (cd "$work/zip-run" && WINEPREFIX="$work/wineprefix" "$route/bin/wine" "$exe" "$sample" \
    >"$work/zip-run.out" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/zip-run.out" ]; then
    fail "the zip's program exits $status: $(head -c 200 "$work/zip-run.out")"
  fi
  cmp -s "$work/zip-run/log.txt" "$work/sample.listing" ||
    fail "the zip's program's listing differs from Linux's: $(od -An -c "$work/zip-run/log.txt" | head -3)"
  # With the debug zip unpacked beside it, the program's report on a missing image
  # turns into source lines by the manual's recipe.
  unzip -q "$debug_zip" -d "$work/zip"
  (cd "$work/zip-run" && WINEPREFIX="$work/wineprefix" "$route/bin/wine" "$exe" missing.img \
    >"$work/zip-missing.out" 2>&1)
  sh "$report_lines" i686-w64-mingw32-addr2line "$exe" "$work/zip-missing.out" \
    >"$work/zip-where" 2>&1 || fail "the zip's program's report: $(cat "$work/zip-where")"
  WINEPREFIX="$work/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null
else
  fail "no 32-bit Windows route to run the zip's program on"
fi

# --- the packages for other processors (mk/cross.mk) -----------------------------------

for other in "$dist"/imgdir_"$version"_*.deb; do
  [ "$other" != "$deb" ] || continue
  sh "$(dirname "$0")/check-cross-package.sh" "$other" "$sample" "$deb" || fail "$(basename "$other")"
done

echo "packages: $(basename "$deb"), $(basename "$dbgsym"), $(basename "$zip"): $failures failed"
[ "$failures" -eq 0 ]
