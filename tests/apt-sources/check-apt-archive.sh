#!/bin/sh
# scripts/apt-archive.sh on the source files of each folder here, read by APT itself
# (its sources.list and sources.list.d/ stand for /etc/apt's, with lists of its own):
#
#   lists/          for a folder whose lists were read: Release files, empty indexes
#   expected        the archive's address ("address: URI"), then the --backports lines
#   expected.err    for a folder with no archive: the failure's whole message
#
#   tests/apt-sources/check-apt-archive.sh [SCRIPT]   SCRIPT: the one to check
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../scripts/apt-archive.sh}
work=$(mktemp -d "${TMPDIR:-/tmp}/apt-archive-XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
for case in "$here"/*/; do
  case=${case%/}
  name=$(basename "$case")
  mkdir -p "$work/$name/lists/partial" "$work/$name/empty"
  parts=$case/sources.list.d
  [ -d "$parts" ] || parts=$work/$name/empty
  if [ -d "$case/lists" ]; then cp "$case/lists"/* "$work/$name/lists/"; fi
  cat >"$work/$name/apt.conf" <<EOF
Dir::Etc::SourceList "$case/sources.list";
Dir::Etc::SourceParts "$parts";
Dir::State::Lists "$work/$name/lists";
APT::Architecture "amd64";
APT::Architectures { "amd64"; };
EOF
  status=0
  {
    printf 'address: '
    APT_CONFIG=$work/$name/apt.conf sh "$script" bookworm &&
      APT_CONFIG=$work/$name/apt.conf sh "$script" --backports bookworm
  } >"$work/$name/out" 2>"$work/$name/err" || status=$?
  if [ -f "$case/expected.err" ]; then
    if [ "$status" -eq 0 ] || ! cmp -s "$case/expected.err" "$work/$name/err"; then
      echo "FAIL: $name: exit status $status; the message, against expected.err:"
      diff -u "$case/expected.err" "$work/$name/err" || :
      failed=1
    fi
  elif [ "$status" -ne 0 ] || ! cmp -s "$case/expected" "$work/$name/out"; then
    echo "FAIL: $name: exit status $status; the output, against expected:"
    diff -u "$case/expected" "$work/$name/out" || :
    cat "$work/$name/err"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "apt-archive: the archive found in every folder's sources, or the failure said"
