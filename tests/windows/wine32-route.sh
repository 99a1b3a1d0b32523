#!/bin/sh
# The route on which the tests run 32-bit Windows programs on a machine whose kernel
# runs no 32-bit code: Debian's 32-bit Wine under a user-mode qemu-i386 that honours
# Wine's address-space requests, served by the system's own 64-bit wineserver (the
# same Wine version).
#
#   tests/windows/wine32-route.sh       prints the route's folder (made when missing)
#
# The route's folder holds:
#   qemu-i386     the static qemu-i386 of the backports suite's qemu-user package
#   root/         Debian's wine32:i386 and its dependencies, unpacked with dpkg -x
#                 (nothing is installed on the system: installed, wine32 makes the
#                 system's wine prefer a loader this kernel cannot run)
#   prefix/       a 32-bit Wine prefix; copy it (cp -a) to use it: its DLLs are
#                 symbolic links into root/
#   bin/wine      runs a Windows program on the route, as `wine` does
#
# Every Wine process starts as BINDIR/wine-preloader LOADER ARGS; root's
# wine-preloader is a script that runs the loader under qemu-i386, so the child
# processes of a program (cmd's, for one) run under qemu as well.
#
# The folder is a cache outside the checkout, shared by every checkout on the machine,
# named by the packages' versions and the route's form: a second run finds it
# and pays nothing. It is made in a temporary folder beside it and renamed into place,
# so that runs beside each other never see half of one. Its place:
# IMGDIR_WINE32_CACHE, else /var/cache/imgdir for root (a folder anyone may read, so
# that the unprivileged user's cases reach it), else $XDG_CACHE_HOME/imgdir.
#
# The archive is the one that the machine's own APT names, in whatever form its sources
# are written (scripts/apt-archive.sh: its suites of this release), with the release's
# backports suite added; APT runs with a configuration, lists and cache of its own.
set -eu
export LC_ALL=C
umask 022
# The form of the route that this script makes: a change to how it is made changes
# this number, and so the route's name.
format=1
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || { echo "wine32-route: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }

if [ -n "${IMGDIR_WINE32_CACHE:-}" ]; then
  cache=$IMGDIR_WINE32_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/imgdir
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/imgdir
fi
mkdir -p "$cache/apt"
chmod 755 "$cache"

say() { echo "wine32-route: $*" >&2; }

# --- a private APT ------------------------------------------------------------------

apt_dir=$cache/apt
sources=$(mktemp "$apt_dir/sources.XXXXXX")
# The archive's suites of this release as the machine's APT reads its sources
# (scripts/apt-archive.sh), each suite of the release itself with its backports suite
# beside it.
if ! sh "$(dirname "$0")/../../scripts/apt-archive.sh" --backports "$release" >"$sources"; then
  rm -f "$sources"
  say "no Debian archive for $release in APT's sources"
  exit 1
fi

# The lists are refreshed at most once a day; runs beside each other take turns.
exec 9>"$apt_dir/lock"
flock 9
mv "$sources" "$apt_dir/sources.list"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts"
: >>"$apt_dir/status"
: >>"$apt_dir/lists/keys"
cat >"$apt_dir/apt.conf" <<EOF
Dir::State "$apt_dir";
Dir::State::lists "$apt_dir/lists";
Dir::State::status "$apt_dir/status";
Dir::Cache "$apt_dir";
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/parts";
APT::Architecture "amd64";
APT::Architectures { "amd64"; "i386"; };
APT::Install-Recommends "false";
APT::Sandbox::User "root";
Debug::NoLocking "true";
EOF
apt_() { apt-get -c "$apt_dir/apt.conf" -q "$@"; }
# The lists are read again at most once a day; until then the route's name, which the
# versions give, is kept beside them.
stamp=$apt_dir/lists/updated
key=
if [ -n "$(find "$stamp" -mmin -1440 2>/dev/null)" ] &&
  cmp -s "$apt_dir/sources.list" "$apt_dir/lists/sources.list"; then
  key=$(sed -n "s/^$format //p" "$apt_dir/lists/keys")
else
  say "reading the archive's package lists"
  apt_ -qq update >&2
  cp "$apt_dir/sources.list" "$apt_dir/lists/sources.list"
  : >"$apt_dir/lists/keys"
  touch "$stamp"
fi
# The versions of qemu-user and wine32 that the route is made of, read from the lists.
qemu_version=
wine_version=
read_versions() {
  qemu_version=$(apt-cache -c "$apt_dir/apt.conf" madison qemu-user |
    awk -F' [|] ' -v suite="$release-backports" 'index($3, suite "/") { print $2; exit }' |
    tr -d ' ')
  wine_version=$(apt-cache -c "$apt_dir/apt.conf" policy wine32:i386 |
    sed -n "s/^ *Candidate: //p")
  { [ -n "$qemu_version" ] && [ -n "$wine_version" ]; } ||
    { say "no qemu-user in $release-backports or no wine32:i386"; exit 1; }
}
if [ -z "$key" ]; then
  read_versions
  key=$(echo "$format $qemu_version $wine_version" | sha256sum | cut -c1-12)
  echo "$format $key" >>"$apt_dir/lists/keys"
fi
route=$cache/wine32-$key
if [ -x "$route/bin/wine" ]; then
  echo "$route"
  exit 0
fi
# A name kept from an earlier day whose route is gone: the versions are read again.
[ -n "$wine_version" ] || read_versions

# --- making the route ---------------------------------------------------------------

# Still under the lock: a run beside this one waits, then finds the route made.
say "making the route in $route (once per machine and package versions)"
started=$(date +%s)
work=$(mktemp -d "$cache/.wine32-XXXXXX")
trap 'rm -rf "$work"' EXIT
debs=$work/debs
mkdir -p "$debs/partial"
apt_ -qq -y -o APT::Get::Download-Only=true -o Dir::Cache::archives="$debs" \
  install "wine32:i386=$wine_version" >&2
(cd "$work" && apt_ -qq download "qemu-user=$qemu_version" >&2)
say "unpacking $(find "$debs" -maxdepth 1 -name '*.deb' | wc -l) packages"

root=$work/route/root
mkdir -p "$root" "$work/route/bin" "$work/qemu"
dpkg -x "$work"/qemu-user_*.deb "$work/qemu"
cp "$work/qemu/usr/bin/qemu-i386" "$work/route/qemu-i386"
# Several at a time: tar makes a folder that another one has just made as well.
# shellcheck disable=SC2016 # the inner shell expands $1: the root
find "$debs" -maxdepth 1 -name '*.deb' -print0 | xargs -0 -r -n 8 -P "$(nproc)" sh -c '
  root=$1
  shift
  for deb; do dpkg -x "$deb" "$root" || exit 1; done' sh "$root"

# What libwine's maintainer script does when the package is configured: the mingw
# zlib DLL goes into Wine's folder of PE libraries, marked as a Wine builtin DLL (the
# 32 bytes after the DOS header's first 64 say so).
windows=$root/usr/lib/i386-linux-gnu/wine/i386-windows
for dll in "$root"/usr/i686-w64-mingw32/lib/zlib*.dll; do
  {
    head -c 64 "$dll"
    printf 'Wine builtin DLL'
    head -c 16 /dev/zero
    tail -c +97 "$dll"
  } >"$windows/$(basename "$dll")"
done

# Both scripts find the route from their own path.
cat >"$root/usr/lib/wine/wine-preloader" <<'EOF2'
#!/bin/sh
# Wine starts each of its processes as this program, with the loader's path first:
# run the loader under qemu-i386, in this root.
root=$(cd "$(dirname "$0")/../../.." && pwd)
loader=$1
shift
exec "$root/../qemu-i386" -L "$root" -0 "$loader" "$loader" "$@"
EOF2
cat >"$work/route/bin/wine" <<'EOF2'
#!/bin/sh
# Runs a 32-bit Windows program under Wine on this route, as wine does (WINEPREFIX
# names a copy of the route's prefix). The system's 64-bit wineserver serves; it
# stays 20 s after the last process, so that a suite's runs share one.
root=$(cd "$(dirname "$0")/../root" && pwd)
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG="${WINEDEBUG:--all}"
# The prefix is made: wineboot does not run to update it.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}wineboot.exe=d"
"$WINESERVER" -p20 2>/dev/null
exec "$root/usr/lib/wine/wine-preloader" "$root/usr/lib/wine/wine" "$@"
EOF2
chmod 755 "$root/usr/lib/wine/wine-preloader" "$work/route/bin/wine"
rm -rf "$work/qemu" "$debs"

say "making a 32-bit prefix"
prefix=$work/route/prefix
(
  export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINESERVER=/usr/lib/wine/wineserver64
  "$root/usr/lib/wine/wine-preloader" "$root/usr/lib/wine/wine" wineboot -i
  "$WINESERVER" -w
) >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
# wineboot copies every PE library into the prefix (over 500 MB): the copies become
# symbolic links to the route's own, where the route will stay, so that a copy of the
# prefix costs a few megabytes.
find "$prefix/drive_c" -type f -size +8k | while IFS= read -r file; do
  name=$(basename "$file")
  if [ -f "$windows/$name" ] && cmp -s "$file" "$windows/$name"; then
    ln -sf "$route/root/usr/lib/i386-linux-gnu/wine/i386-windows/$name" "$file"
  fi
done
chmod -R go+rX "$work/route"
if ! mv -T "$work/route" "$route" 2>/dev/null && [ ! -x "$route/bin/wine" ]; then
  say "could not move the route to $route"
  exit 1
fi
say "route made in $(($(date +%s) - started)) s"
echo "$route"
