#!/bin/sh
# Checks the source package as Debian's builders take it:
#
#   tests/package/check-source-package.sh DIST SOURCE      (as root)
#
# - `dpkg-buildpackage -S` in the tree unpacked from SOURCE's .dsc (the source
#   package that make package-deb made of the checkout) makes a source package in which
#   lintian (--pedantic) finds no error and no warning;
# - the binary packages built from that source package by an unprivileged user (uid
#   and gid 65534, no supplementary groups, an empty environment) with no network (a
#   network namespace of its own: only a loopback device, down), the tests run during
#   the build, are byte for byte the packages in DIST.
set -u
dist=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
arch=$(dpkg --print-architecture)
[ "$(id -u)" -eq 0 ] || { echo "check-source-package.sh: run as root (setpriv, unshare)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-source-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
set -- "$source_dir"/imgdir_*.dsc
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: not one source package in $source_dir: $*"
  exit 1
fi
dsc=$1
name=$(basename "$dsc")

# --- dpkg-buildpackage -S -------------------------------------------------------------

mkdir "$work/source"
dpkg-source --extract "$dsc" "$work/source/tree" >"$work/extract.log" 2>&1 ||
  { cat "$work/extract.log"; exit 1; }
(cd "$work/source/tree" && dpkg-buildpackage -us -uc -S) >"$work/source.log" 2>&1 ||
  { tail -n 30 "$work/source.log"; exit 1; }
dsc=$work/source/$name
changes=$(ls "$work/source"/*_source.changes)
# unknown-field: Static-Built-Using, which this lintian does not know, on the dbgsym
# package (it takes the field over; the program's package overrides the tag itself).
lintian --fail-on error,warning --display-info --pedantic --suppress-tags unknown-field \
  "$changes" >"$work/lintian" 2>&1 ||
  fail "lintian on the source package: $(cat "$work/lintian")"
grep '^[EWIP]:' "$work/lintian" | sed 's/^/  lintian: /'
echo "  dpkg-buildpackage -S: $name, lintian: no error, no warning"

# --- built by nobody, with no network ---------------------------------------------------

build=$work/nobody
mkdir -m 0755 "$build"
cp "$dsc" "$work/source/$(sed -n 's/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc")" "$build/"
chown -R 65534:65534 "$build"
started=$(date +%s)
# shellcheck disable=SC2016 # the inner shell expands them
unshare --net setpriv --reuid=65534 --regid=65534 --clear-groups -- \
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$build" TMPDIR="$build" sh -c '
    devices=$(sed -n "3,\$s/^ *\([^:]*\):.*/\1/p" /proc/net/dev | tr "\n" " ")
    [ "$devices" = "lo " ] || { echo "network devices: $devices"; exit 1; }
    cd "$1" &&
    dpkg-source --extract "$2" tree && cd tree && dpkg-buildpackage -us -uc -b -Jauto' \
  sh "$build" "$name" >"$work/build.log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/build.log"
  fail "the binary packages built from $name by uid 65534 with no network: exit status $status"
else
  sed -n 's/^\(.*tests passed, .* out of .*\)$/  the tests during the build: \1/p' "$work/build.log"
  for package in "$build"/imgdir_*_"$arch".deb "$build"/imgdir-dbgsym_*_"$arch".deb; do
    if cmp -s "$package" "$dist/$(basename "$package")"; then
      echo "  $(basename "$package"): the same bytes as $dist's"
    else
      fail "$(basename "$package") built by uid 65534 with no network differs from $dist's"
    fi
  done
  echo "  built from $name by uid 65534 with no network in $(($(date +%s) - started)) s"
fi
echo "source package: $failures failed"
[ "$failures" -eq 0 ]
