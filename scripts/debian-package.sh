#!/bin/sh
# Makes the Debian packages of one architecture from this checkout, the Debian way:
# the source package first (dpkg-source --build of the checkout, leaving out what
# debian/source/options names: the build folders, the packages, a build in place),
# unpacked into a folder of its own, then the binary packages built from it with
# dpkg-buildpackage; the imgdir and imgdir-dbgsym packages are copied into DIST, in
# place of older ones of the architecture there, and their paths printed.
#
#   scripts/debian-package.sh ARCH DIST [DPKG_BUILDPACKAGE_OPTION...]
#
# ARCH is a Debian architecture name: this machine's own builds natively, any other
# is cross-built (`-a ARCH`, with the profiles cross and nocheck: the tests run on
# this machine only, and the suites test the cross-built program under qemu).
# Everything else lands in build-deb/ARCH/ of the checkout: the source package
# (imgdir_<version>.dsc and its tarball), the unpacked tree (source/, with dh's build
# folder build-package/), the build's log (build.log) and its .buildinfo and .changes.
# DEB_BUILD_OPTIONS is passed on (nocheck: no tests during the build). The packages'
# time stamps are the date of debian/changelog's latest entry, which dpkg-buildpackage
# takes when SOURCE_DATE_EPOCH is not set; it is dropped here, so that the packages
# are the same whatever the caller's environment holds. So are the calling make's
# settings (MAKEFLAGS), which debian/rules, a makefile, would otherwise take over: the
# variables given on that make's command line among them.
set -eu
arch=$1
dist=$2
shift 2
checkout=$(cd "$(dirname "$0")/.." && pwd)
work=$checkout/build-deb/$arch
umask 022
unset SOURCE_DATE_EPOCH MAKEFLAGS MFLAGS MAKELEVEL

if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  set -- -a "$arch" -Pcross,nocheck "$@"
  DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
  export DEB_BUILD_OPTIONS
fi

rm -rf "$work"
mkdir -p "$work" "$dist"
log=$work/build.log
{
  (cd "$work" && dpkg-source --build "$checkout") &&
    dpkg-source --extract "$work"/imgdir_*.dsc "$work/source"
} >"$work/source.log" 2>&1 || { cat "$work/source.log" >&2; exit 1; }
(cd "$work/source" && dpkg-buildpackage -us -uc -b "$@") >"$log" 2>&1 ||
  { tail -n 60 "$log" >&2; echo "dpkg-buildpackage failed: the whole log is $log" >&2; exit 1; }

# The tests' summary, when they ran.
sed -n 's/^\(.*tests passed, .* out of .*\)$/  the tests during the build: \1/p' "$log"
set -- "$work"/imgdir_*_"$arch".deb "$work"/imgdir-dbgsym_*_"$arch".deb
for package in "$@"; do
  [ -f "$package" ] || { echo "dpkg-buildpackage made no $(basename "$package") (see $log)" >&2; exit 1; }
done
rm -f "$dist"/imgdir_*_"$arch".deb "$dist"/imgdir-dbgsym_*_"$arch".deb
for package in "$@"; do
  cp "$package" "$dist/"
  echo "  $dist/$(basename "$package"): $(wc -c <"$package") bytes"
done
