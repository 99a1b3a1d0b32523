#!/bin/sh
# The README's two commands on a fresh Debian system, as a new user meets them: a
# minimal root made by debootstrap (nothing added to it), entered with chroot and an
# empty environment, a clone of this checkout in a folder of mode 0700, then what the
# README says: `apt-get update && apt-get install make`, `make run` and `make test`.
#
#   scripts/fresh-root.sh [RELEASE]     RELEASE: a codename, the machine's own by default
#
# Run as root (debootstrap, chroot and the mounts need it). The archive is the one this
# machine's APT uses (scripts/apt-archive.sh). The clone takes the checkout's HEAD: what
# is not committed is not in it.
#
# Cached under IMGDIR_FRESH_ROOT_CACHE (default /var/cache/imgdir/fresh-root), so that a
# second run pays less: the debootstrap root, as a tarball (made again once it is a week
# old, or when FRESH_ROOT_REBUILD=1), and the packages that the root's APT downloads
# (its /var/cache/apt/archives). Every run unpacks a new root from the tarball: nothing
# of an earlier run's installs, builds or caches is in it.
#
# Inside the root: /proc, /sys, /dev (with its /dev/pts; a /dev/shm of its own) and a
# copy of the machine's /etc/resolv.conf. binfmt_misc is not mounted: a package that
# registers an interpreter there would change the whole machine. Everything mounted is
# unmounted on every exit, before the root is removed (FRESH_ROOT_KEEP=1 keeps it).
set -eu
export LC_ALL=C
umask 022

say() { echo "fresh-root: $*" >&2; }
# A signal ends the run through the EXIT trap of the moment.
trap 'exit 130' INT
trap 'exit 143' TERM HUP
[ "$(id -u)" -eq 0 ] || { say "run as root (debootstrap, chroot and mounts need it)"; exit 1; }
checkout=$(cd "$(dirname "$0")/.." && pwd)
release=${1:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
[ -n "$release" ] || { say "no release named and no VERSION_CODENAME in /etc/os-release"; exit 1; }
head=$(git -C "$checkout" rev-parse HEAD)
mirror=$(sh "$checkout/scripts/apt-archive.sh" "$release")

cache=${IMGDIR_FRESH_ROOT_CACHE:-/var/cache/imgdir/fresh-root}
mkdir -p "$cache/archives/partial"
base=$cache/$release-minbase-bare.tar

# --- the base root, made once a week -------------------------------------------------

exec 9>"$cache/lock"
flock 9
if [ "${FRESH_ROOT_REBUILD:-0}" = 1 ] || [ -z "$(find "$base" -mtime -7 2>/dev/null)" ]; then
  say "debootstrap --variant=minbase $release, from $mirror"
  staging=$(mktemp -d "$cache/.base-XXXXXX")
  trap 'rm -rf --one-file-system "$staging"' EXIT
  debootstrap --variant=minbase "$release" "$staging/root" "$mirror" \
    >"$staging/debootstrap.log" 2>&1 ||
    { tail -n 30 "$staging/debootstrap.log" >&2; say "debootstrap failed"; exit 1; }
  tar -C "$staging/root" --numeric-owner -cpf "$staging/base.tar" .
  mv -f "$staging/base.tar" "$base"
  rm -rf --one-file-system "$staging"
  trap - EXIT
fi
exec 9>&-

# --- a fresh root, mounted --------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/var/tmp}/imgdir-fresh-root-XXXXXX")
work=$(cd "$work" && pwd -P)
root=$work/root
# shellcheck disable=SC2317  # called from cleanup, through the EXIT trap
mounted() { grep -q " ${root}[/ ]" /proc/self/mountinfo; }
# The root's programs run in a process namespace of their own, whose first process is
# the chroot's shell: when it ends, the kernel ends every process left in the namespace
# (a wineserver stays a while after its last program), so nothing of the root outlives
# the run and no process is looked for by name or folder.
# shellcheck disable=SC2317  # called through the EXIT trap
cleanup() {
  status=$?
  for point in dev/shm dev sys var/cache/apt/archives; do
    if grep -q " $root/$point " /proc/self/mountinfo; then
      umount -R "$root/$point" 2>/dev/null || umount -R -l "$root/$point" || :
    fi
  done
  if grep -q " $root " /proc/self/mountinfo; then
    umount -R "$root" 2>/dev/null || umount -R -l "$root" || :
  fi
  if mounted; then
    say "still mounted under $root: left in place"
  elif [ "${FRESH_ROOT_KEEP:-0}" = 1 ]; then
    say "root kept in $root"
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT

mkdir "$root"
tar -C "$root" --numeric-owner -xpf "$base"
# The root is a mount point of its own, as a system's root is: a mount namespace made
# inside it (the autopkgtest's) changes the propagation of its "/", which fails on a
# folder that is no mount point.
mount --bind "$root" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"

# The clone, in a folder only its owner may enter.
mkdir -m 0700 "$root/root/src"
git clone -q --no-hardlinks "$checkout" "$root/root/src/imgdir"
git -C "$root/root/src/imgdir" checkout -q --detach "$head"
say "root in $root, clone of $(git -C "$checkout" log -1 --format='%h %s' "$head")"

# An empty environment; the login shell gives the PATH that the root's /etc/profile
# sets, as a user's login would.
started=$(date +%s)
status=0
# The root's /proc is that namespace's own, mounted by unshare in a mount namespace of
# its own (the mounts above are copied into it).
unshare --pid --fork --kill-child --mount-proc="$root/proc" \
  chroot "$root" /usr/bin/env -i /bin/bash -l -c '
  cd /root/src/imgdir || exit 1
  echo "+ apt-get update && apt-get install make"
  apt-get update -q && apt-get install -y -q make || exit
  echo "+ make run"; make run || exit
  echo "+ make test"; make test' || status=$?
elapsed=$(($(date +%s) - started))
say "make run and make test in the fresh root: exit status $status," \
  "$((elapsed / 60)) min $((elapsed % 60)) s"
exit "$status"
