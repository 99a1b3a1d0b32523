#!/bin/sh
# Makes the Debian package's debug symbol package, as Debian ships one:
# imgdir-dbgsym_<version>_<arch>.deb beside imgdir_<version>_<arch>.deb in DIST. It
# holds the debug information of PROGRAM, the unstripped program that the packaged one
# was stripped from, as /usr/lib/debug/.build-id/xx/yyyy.debug, named by the build ID
# that both carry; addr2line, gdb and the like find it there by that ID. Version,
# architecture and maintainer come from the Debian package itself; time stamps from
# SOURCE_DATE_EPOCH, owners root, so that the package is reproducible.
# OBJCOPY names the objcopy for the program's processor (a cross tool chain's), objcopy
# by default.
#   packaging/make-dbgsym.sh PROGRAM DIST
set -eu
program=$1
dist=$2
: "${SOURCE_DATE_EPOCH:?make-dbgsym.sh: set SOURCE_DATE_EPOCH}"
set -- "$dist"/imgdir_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "make-dbgsym.sh: not one Debian package in $dist" >&2; exit 1; }
deb=$1
field() { dpkg-deb -f "$deb" "$1"; }
package="$(field Package)-dbgsym"
version=$(field Version)
arch=$(field Architecture)

id=$(LC_ALL=C readelf -n "$program" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$id" ] || { echo "make-dbgsym.sh: $program carries no build ID" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-dbgsym-XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/$package"
debug="usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
mkdir -p "$root/$(dirname "$debug")" "$root/usr/share/doc" "$root/DEBIAN"
# The debug sections compressed, as Debian's own debug symbol packages hold them.
"${OBJCOPY:-objcopy}" --only-keep-debug --compress-debug-sections "$program" "$root/$debug"
# The documents are those of the package it belongs to.
ln -s "$(field Package)" "$root/usr/share/doc/$package"

(cd "$root" && md5sum "$debug") >"$root/DEBIAN/md5sums"
size=$(du -s -k --apparent-size "$root/usr" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: $package
Source: $(field Package)
Version: $version
Auto-Built-Package: debug-symbols
Package-Type: ddeb
Architecture: $arch
Maintainer: $(field Maintainer)
Installed-Size: $size
Depends: $(field Package) (= $version)
Section: debug
Priority: optional
Description: debug symbols for $(field Package)
Build-Ids: $id
CONTROL

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/${package}_${version}_${arch}.deb" >/dev/null
