# shellcheck shell=bash disable=SC2034,SC2153
# What both Windows suites under Wine start with; sourced by run-wine-tests.sh and
# run-wine-console-tests.sh with their own arguments:
#
#   SUITE BUILD MKIMAGE
#
# BUILD is a Windows build folder (imgdir.exe, tests/windows/*.exe), MKIMAGE the native
# build's tests/mkimage, which writes the sample image's listing. Wine runs with
# WINEPREFIX (BUILD/wineprefix unless set) and WINEDEBUG=-all. The environment may
# name:
#   IMGDIR_WINE_TOOL             the tool to test instead of BUILD/imgdir.exe (the one
#                                unpacked from the zip)
#   IMGDIR_WINE_PREFIX_TEMPLATE  a prefix that a new prefix is copied from, where Wine
#                                cannot make one itself (the 32-bit route)
#
# Sets BUILD, SAMPLE (the bundled sample image), TOOL (imgdir.exe), MKIMAGE, CASES and
# FAILURES; defines winpath, fail, wine_ready and make_work.

if [ $# -ne 2 ] || [ ! -f "$1/imgdir.exe" ] || [ ! -x "$2" ]; then
  echo "usage: $0 BUILD MKIMAGE (a Windows build folder with imgdir.exe; tests/mkimage)" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
MKIMAGE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
SAMPLE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/examples/sample.img"
TOOL="${IMGDIR_WINE_TOOL:-$BUILD/imgdir.exe}"
export WINEPREFIX="${WINEPREFIX:-$BUILD/wineprefix}"
export WINEDEBUG=-all
# Wine turns Unix file names into Windows ones by the locale's character set, and tmux
# passes characters above 127 only in a UTF-8 locale: the cases' names and keys are
# UTF-8 whatever the caller's locale is.
export LC_ALL=C.UTF-8

CASES=0
FAILURES=0

# make_work NAME: a fresh folder for the suite's cases in $WORK, with the listings
# the cases compare log.txt with: sample.listing (of the sample image) and
# empty.listing. The caller removes it.
make_work() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  chmod 755 "$WORK"
  if ! "$MKIMAGE" sample-listing "$WORK/sample.listing"; then
    rm -rf "$WORK"
    exit 2
  fi
  : >"$WORK/empty.listing"
}

# The Windows path of a file, on Wine's drive Z: that is the Unix root.
winpath() { local path="Z:$1"; printf '%s' "${path//\//\\}"; }

fail() {
  echo "FAIL: $CASE: $*"
  FAILURES=$((FAILURES + 1))
}

# new_prefix DIR: a folder for a Wine prefix of its own, or a copy of
# IMGDIR_WINE_PREFIX_TEMPLATE.
new_prefix() {
  if [ -n "${IMGDIR_WINE_PREFIX_TEMPLATE:-}" ]; then
    cp -a "$IMGDIR_WINE_PREFIX_TEMPLATE/." "$1/"
  else
    mkdir -p "$1"
  fi
}

# wine_ready [RUNNER...]: starts Wine (creating the prefix on the first run) so that
# no case pays for it and nothing of it shows in a case's output. The prefix needs
# neither Mono nor Gecko.
wine_ready() {
  WINEDLLOVERRIDES="mscoree,mshtml=" "$@" wine cmd /c exit 0 >/dev/null 2>&1
}
