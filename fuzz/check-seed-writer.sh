#!/bin/sh
# The line-editor seeds written from key names (fuzz_replay --write-seed line_editor)
# are the inputs that the target reads: each row writes one from names and compares it
# byte for byte with a seed of the corpus that was encoded by hand, then replays it.
#   fuzz/check-seed-writer.sh FUZZ_REPLAY CORPUS   (CORPUS: fuzz/corpus/line_editor)
set -u
replay=$1
corpus=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-seeds-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
status=0
while IFS='|' read -r seed names; do
  # shellcheck disable=SC2086 # the names are words
  if ! "$replay" --write-seed line_editor "$work/$seed" $names >/dev/null; then
    echo "FAIL: $seed: no seed written from: $names"
    status=1
  elif ! cmp -s "$work/$seed" "$corpus/$seed"; then
    echo "FAIL: $seed: the seed written from '$names' differs from the corpus's:"
    cmp "$work/$seed" "$corpus/$seed"
    status=1
  elif ! "$replay" line_editor "$work/$seed" >/dev/null; then
    echo "FAIL: $seed: the written seed does not replay"
    status=1
  fi
done <<'ROWS'
clear-with-escape-and-ctrl-y|text:abc Left Esc text:d Ctrl+Y text:e Enter
home-right-end|text:abc Home Right text:Z End text:d Enter
keypad-slash-and-enter|text:a KeypadSlash text:b KeypadEnter
wrap-in-window|width=20 height=8 window=2,1,11,5 text:abc Left Left Left text:X End Backspace Backspace Enter
alt-keypad-codes|Alt+KP65 Alt+KP300 Alt+KP0 Alt+KP256 Alt+KP13
ROWS
# A name it does not know is refused, and writes nothing.
if "$replay" --write-seed line_editor "$work/unknown" text:a NoSuchKey 2>/dev/null ||
  [ -e "$work/unknown" ]; then
  echo "FAIL: an unknown key name was taken"
  status=1
fi
exit $status
