#!/bin/sh
# Removes what the last install from a build folder placed (`make install`, or
# `cmake --install BUILD`): the files that CMake's install manifest lists, under the
# same staging root, then the tool's own folder (share/doc/imgdir) when it is left
# empty. Folders that other programs share (bin, share/man/man1) stay.
#   scripts/uninstall.sh BUILD PREFIX [DESTDIR]
set -eu
build=$1
prefix=${2%/}
destdir=${3:-}
manifest="$build/install_manifest.txt"
say() { echo "make uninstall: $*" >&2; }

[ -f "$manifest" ] || {
  say "no $manifest: nothing was installed from $build, or the folder was cleaned since"
  exit 1
}
# The manifest holds the paths under the install's PREFIX, without DESTDIR.
while IFS= read -r path || [ -n "$path" ]; do
  case $path in
    "$prefix"/*) ;;
    *) say "the last install from $build went elsewhere ($path): give its PREFIX"; exit 1 ;;
  esac
done <"$manifest"

removed=0
missing=0
while IFS= read -r path || [ -n "$path" ]; do
  target="$destdir$path"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "-- Removed: $target"
    removed=$((removed + 1))
    folder=$(dirname -- "$target")
    case $folder in
      */imgdir) rmdir -- "$folder" 2>/dev/null || true ;;
    esac
  else
    echo "-- Not there: $target"
    missing=$((missing + 1))
  fi
done <"$manifest"

if [ "$removed" -eq 0 ] && [ "$missing" -gt 0 ]; then
  say "none of the installed files is under '$destdir$prefix': give the install's DESTDIR"
  exit 1
fi
rm -f -- "$manifest"
