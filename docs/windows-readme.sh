#!/bin/sh
# Writes README.txt for the Windows zip from the manual as rendered for Windows (the
# text of groff -rW1, LF line ends) and the licence, so that the README says what the
# manual says: what the tool does, how to run it from a Command Prompt, the example,
# the exit codes, cpmtools, how to read a report, then the licence. CR LF line ends.
#   docs/windows-readme.sh MANUAL_TEXT LICENSE VERSION OUT
set -eu
manual=$1
license=$2
version=$3
out=$4
{
  printf 'imgdir %s for Windows\n\n' "$version"
  printf '%s\n' "imgdir.exe lists the files on a CP/M disk image: run it in a Command Prompt" \
    "with the image's path, and it writes their names into log.txt in the current" \
    "folder. This file is taken from its manual, imgdir.txt, which says it all in full." \
    ""
  # The manual's sections for a first reading, without its page header and footer.
  awk '
    NR == 1 || /^imgdir [0-9]/ { next }
    /^[A-Z][A-Z ]*$/ {
      keep = $0 == "SYNOPSIS" || $0 == "DESCRIPTION" || $0 == "EXIT STATUS" ||
        $0 == "EXAMPLES" || $0 == "NOTES"
    }
    keep' "$manual" | cat -s
  printf 'LICENCE\n\n'
  sed 's/^/       /; s/ *$//' "$license"
} | sed 's/$/\r/' >"$out"
