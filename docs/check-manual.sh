#!/bin/sh
# Renders the manual as man does and fails on any warning that man (--warnings) or
# groff (every warning category) gives, or when the rendering lacks the version.
#   docs/check-manual.sh build/imgdir.1 VERSION
set -u
manual=$1
version=$2
export LC_ALL=C.UTF-8 MANWIDTH=80
status=0
warnings=$(man --warnings -l "$manual" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings: $warnings"
  status=1
fi
warnings=$(groff -t -man -Tutf8 -ww -z "$manual" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff -ww: $warnings"
  status=1
fi
if ! man -l "$manual" 2>/dev/null | tail -1 | grep -q "imgdir $version"; then
  echo "the manual's footer does not name imgdir $version"
  status=1
fi
exit $status
