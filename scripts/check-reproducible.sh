#!/bin/sh
# Checks that the packages are reproducible: makes them once more from a copy of this
# checkout's sources (the files git tracks or would track, as they are now) in another
# folder, whose path differs in length and name, and compares them byte for byte with
# the ones in DIST. The time stamps come from the same commit.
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
make -s -C "$copy" package SOURCE_DATE_EPOCH="$epoch" DIST="$work/dist" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; exit 1; }

status=0
count=0
for package in "$dist"/imgdir_*.deb "$dist"/imgdir-*.zip; do
  name=$(basename "$package")
  count=$((count + 1))
  if [ ! -f "$work/dist/$name" ]; then
    echo "FAIL: $name was not made again"
    status=1
  elif cmp -s "$package" "$work/dist/$name"; then
    echo "  $name: the same bytes ($(wc -c <"$package") bytes, sha256 $(sha256sum "$package" | cut -c1-16)...)"
  else
    echo "FAIL: $name differs: $(cmp "$package" "$work/dist/$name" | head -1)"
    status=1
  fi
done
[ "$count" -eq 3 ] || { echo "FAIL: $count packages in $dist, expected 3"; status=1; }
exit $status
