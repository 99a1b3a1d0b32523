#!/bin/sh
# Renders the manual as man does and fails on any warning that man (--warnings) or
# groff (every warning category) gives, in the Linux rendering and the Windows one
# (register W, imgdir.txt); when the entry of error 206 does not name an image given
# as standard input, or imgdir.txt does not say that a double click waits at the
# prompt; when a rendering's footer does not name the version and
# end in the page's title, IMGDIR(1); or when a line of either rendering ends in a
# hyphen: a word split there, or broken after its own hyphen, is not what a reader
# may copy.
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
for windows in 0 1; do
  warnings=$(groff -t -man -Tutf8 -ww -rW$windows -z "$manual" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff -ww -rW$windows: $warnings"
    status=1
  fi
  # man's own width for the Linux rendering, groff's default for imgdir.txt.
  if [ $windows = 0 ]; then
    text=$(man -l "$manual" 2>/dev/null | col -b)
  else
    text=$(groff -t -man -Tascii -P-cbou -rW1 "$manual")
  fi
  split=$(printf '%s\n' "$text" | grep -n -e '-$')
  if [ -n "$split" ]; then
    echo "lines that end in a hyphen (-rW$windows): $split"
    status=1
  fi
  # What the page says where a user looks it up: error 206 comes also of an image
  # given as standard input; in imgdir.txt, a double click waits at the prompt.
  flat=$(printf '%s\n' "$text" | tr -s ' \t\n' '   ')
  if ! printf '%s\n' "$flat" | grep -Eq ' 206 .{0,300}standard input'; then
    echo "the entry of 206 (-rW$windows) does not name an image given as standard input"
    status=1
  fi
  if [ $windows = 1 ] && ! printf '%s\n' "$flat" | grep -Eq 'double click.{0,120}Filename:'; then
    echo "NOTES (-rW1) do not say that a double click waits at Filename:"
    status=1
  fi
  # The footer: the version, the date, and the title again where groff's man macros put
  # the page number (a register of theirs set by the page would show there).
  footer=$(printf '%s\n' "$text" | tail -1)
  if ! printf '%s\n' "$footer" | grep -q "^imgdir ${version}[[:space:]].*[[:space:]]IMGDIR(1)$"; then
    echo "the footer (-rW$windows) is not 'imgdir $version ... IMGDIR(1)': $footer"
    status=1
  fi
done
exit $status
