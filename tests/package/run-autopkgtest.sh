#!/bin/sh
# Runs the package's autopkgtest (debian/tests) with autopkgtest, on the package in
# DIST and the source package in SOURCE (its .dsc, which holds debian/tests), in a
# throwaway root:
#
#   tests/package/run-autopkgtest.sh DIST SOURCE      (as root)
#
# The runner is autopkgtest-virt-chroot, in a root unpacked afresh for every run from
# a minimal Debian of this machine's release and architecture (mmdebstrap
# --variant=apt, its package lists read again before the tests, cached as a tarball
# under IMGDIR_AUTOPKGTEST_CACHE, default /var/cache/imgdir/autopkgtest, made again
# once it is a week old), all of it inside
# a mount and process namespace of its own (unshare): the root's /proc and everything
# started in it end with the namespace, and the root is removed after. Nothing is
# installed on this machine: autopkgtest installs the package and the tests' Depends
# (cpmtools, from the archive this machine's APT uses: scripts/apt-archive.sh) in the
# root.
set -eu
dist=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
checkout=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "run-autopkgtest.sh: run as root (chroot and mounts need it)" >&2; exit 1; }
arch=$(dpkg --print-architecture)
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || { echo "run-autopkgtest.sh: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
set -- "$source_dir"/imgdir_*.dsc
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: not one source package in $source_dir: $*"
  exit 1
fi
dsc=$1
set -- "$dist"/imgdir_*_"$arch".deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: not one Debian package in $dist: $*"
  exit 1
fi
deb=$1

# The base root, made once a week.
cache=${IMGDIR_AUTOPKGTEST_CACHE:-/var/cache/imgdir/autopkgtest}
tarball=$cache/$release-$arch.tar
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ -z "$(find "$tarball" -mtime -7 2>/dev/null)" ]; then
  mirror=$(sh "$checkout/scripts/apt-archive.sh" "$release")
  echo "autopkgtest: the base root, mmdebstrap --variant=apt $release, from $mirror"
  staging=$(mktemp -d "$cache/.base-XXXXXX")
  trap 'rm -rf --one-file-system "$staging"' EXIT
  mmdebstrap --quiet --variant=apt --format=tar --arch="$arch" "$release" \
    "$staging/base.tar" "$mirror" >"$staging/log" 2>&1 ||
    { tail -n 30 "$staging/log"; echo "FAIL: mmdebstrap"; exit 1; }
  mv -f "$staging/base.tar" "$tarball"
  rm -rf --one-file-system "$staging"
  trap - EXIT
fi
exec 9>&-

work=$(mktemp -d "${TMPDIR:-/var/tmp}/imgdir-autopkgtest-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
mkdir "$root"
tar -C "$root" --numeric-owner -xpf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Runs a command in a mount and process namespace of its own, with the root's /proc
# mounted there, and pseudo-terminals of its own (a devpts instance, its ptmx over the
# root's /dev/ptmx), which the end-to-end suite's terminal tests open: the mounts, and
# everything the command starts, end with it.
in_namespace() {
  # shellcheck disable=SC2016 # the inner shell expands them
  unshare --mount --pid --fork --kill-child --propagation private sh -c '
    mount -t proc proc "$1/proc" &&
      mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$1/dev/pts" &&
      mount --bind "$1/dev/pts/ptmx" "$1/dev/ptmx" && shift && exec "$@"' sh "$root" "$@"
}

# Installed with its dbgsym package and purged, the package leaves nothing behind: the
# root's files before and after are the same, but for dpkg's and APT's own records.
dbgsym=$(dirname "$deb")/imgdir-dbgsym_$(basename "$deb" | sed 's/^imgdir_//')
cp "$deb" "$dbgsym" "$root/tmp/"
files() {
  chroot "$root" find / -xdev ! -path '/var/lib/dpkg/*' ! -path '/var/log/*' \
    ! -path '/var/cache/*' ! -path '/var/lib/apt/*' ! -path '/tmp/*' -printf '%M %u %p\n' |
    sort
}
files >"$work/before"
# shellcheck disable=SC2016 # the inner shell expands them
in_namespace chroot "$root" sh -c '
    apt-get install -y -q "/tmp/$1" "/tmp/$2" && test -x /usr/bin/imgdir &&
    apt-get purge -y -q imgdir' sh "$(basename "$deb")" "$(basename "$dbgsym")" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAIL: install and purge"; exit 1; }
files >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  diff "$work/before" "$work/after"
  echo "FAIL: installed and purged, the package left the files above"
  exit 1
fi
rm -f "$root/tmp/$(basename "$deb")" "$root/tmp/$(basename "$dbgsym")"
echo "install and purge: $(basename "$deb") and its dbgsym installed with apt-get, then" \
  "purged, leave no file"

echo "autopkgtest: $(basename "$deb") with the tests of $(basename "$dsc"), in a throwaway" \
  "$release root (autopkgtest-virt-chroot, in a namespace of its own)"
status=0
in_namespace autopkgtest --output-dir "$work/out" --setup-commands "apt-get update -q" \
  "$dsc" "$deb" -- chroot "$root" >"$work/log" 2>&1 || status=$?
# The summary: each test and its result.
if [ -f "$work/out/summary" ]; then
  sed 's/^/  /' "$work/out/summary"
fi
if [ "$status" -ne 0 ]; then
  cat "$work/log"
  echo "FAIL: autopkgtest exits $status"
  exit 1
fi
echo "autopkgtest: every test passed"
