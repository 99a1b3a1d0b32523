#!/bin/sh
# Checks that the packages are reproducible: makes them once more from a copy of this
# checkout's sources (the files git tracks or would track, as they are now) in another
# folder, whose path differs in length and name, and compares them byte for byte with
# the ones in DIST: the Debian packages of every architecture (dpkg-buildpackage, their
# time stamps debian/changelog's) and the zips (their time stamps SOURCE_DATE_EPOCH,
# which make hands on as it made the first ones; by hand, the last commit's).
# The Debian packages are built without running the tests (DEB_BUILD_OPTIONS=nocheck),
# which change no byte of them, and the 32-bit Windows build makes the zip's files
# alone (WIN32_TARGETS), not the tests that this copy never runs. Two packages are
# made at a time (make -j2): each build's steps one after another (dpkg-source, the
# configuration, the link, dh's steps, the compression) leave a core free that the
# other's compiler takes.
#   scripts/check-reproducible.sh DIST     (after make package)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT
copy="$work/another/checkout"
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$copy"

echo "reproducible: the packages made again in $copy"
DEB_BUILD_OPTIONS=nocheck make -s -j2 -Otarget -C "$copy" package SOURCE_DATE_EPOCH="$epoch" DIST="$work/dist" \
  WIN32_TARGETS=imgdir_shipped \
  >"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; exit 1; }

status=0
# Every package of either set, made once in each folder, with the same bytes.
names=$( (cd "$dist" && ls imgdir*; cd "$work/dist" && ls imgdir*) | sort -u)
[ -n "$names" ] || { echo "FAIL: no packages in $dist"; exit 1; }
for name in $names; do
  package="$dist/$name"
  if [ ! -f "$package" ]; then
    echo "FAIL: $name was made only in the copy"
    status=1
  elif [ ! -f "$work/dist/$name" ]; then
    echo "FAIL: $name was not made again"
    status=1
  elif cmp -s "$package" "$work/dist/$name"; then
    echo "  $name: the same bytes ($(wc -c <"$package") bytes, sha256 $(sha256sum "$package" | cut -c1-16)...)"
  else
    echo "FAIL: $name differs: $(cmp "$package" "$work/dist/$name" | head -1)"
    status=1
  fi
done
exit $status
