#!/bin/sh
# Runs every example that the documents show, as it stands, against the packages in
# DIST, and fails on any that does not print what the document says, or that is
# neither run nor marked as an illustration. The documents and where their examples
# run (docs/release.md, "Examples in the documents", gives the rules):
#   README.md (the checkout's), the Debian package's README and its manual (man
#     imgdir): in a POSIX shell on a terminal, in a fresh folder, with the Debian
#     package and its debug symbol package installed: their files laid over /usr in a
#     mount namespace of the check's own, or where none can be had, the same commands
#     with their /usr paths turned into the unpacked package's;
#   the manual's Windows rendering (imgdir.txt) and README.txt of the zip: the Command
#     Prompt's commands in cmd, on the 32-bit Windows route, in the program's folder
#     unpacked from the zip; the POSIX shell's in a shell in that folder. The debug zip
#     is unpacked as the manual says, both ways: into the same folder as the zip, and
#     into a folder of its own with the debug file then moved as the manual says.
#   docs/check-examples.sh DIST
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

# --- extracting -----------------------------------------------------------------------

# Each front end writes the blocks of one document as a stream: "@block WHERE", the
# block's lines without their indentation, "@end"; "@bad WHERE: WHY" for a command
# that is neither in a block nor marked. A command line starts with a prompt:
#   "$ "              a POSIX shell
#   "C:\folder> "     the Command Prompt
#   "PS C:\folder> "  PowerShell (not run: only in illustrations)
# (awk takes the pattern from the environment, which it reads without escapes.)
EXAMPLE_PROMPT='^(\$ |[A-Z]:\\[^>]*> |PS [A-Z]:\\[^>]*> )'
export EXAMPLE_PROMPT

# The awk function of the Markdown and plain-text readers: the block read, line[1] to
# line[n] from line `start` of file `name`, printed as an example when any of its lines
# is a command; 1 when it was.
EMIT_BLOCK='
  function emit_block(start,   i, commands) {
    commands = 0
    for (i = 1; i <= n; i++) if (line[i] ~ prompt) commands = 1
    if (!commands) return 0
    print "@block " name ":" start
    for (i = 1; i <= n; i++) print line[i]
    print "@end"
    return 1
  }'

# Markdown: fenced blocks. A block with a prompt line is an example; a block of shell
# code without prompts is refused.
markdown_blocks() {
  awk -v name="$1" "$EMIT_BLOCK"'
    BEGIN { prompt = ENVIRON["EXAMPLE_PROMPT"] }
    /^```/ {
      if (!inside) { inside = 1; start = NR; info = substr($0, 4); n = 0; next }
      inside = 0
      if (!emit_block(start) && info ~ /^(sh|bash|shell|console|cmd|bat|batch|powershell|ps1)$/) {
        print "@bad " name ":" start ": commands without prompts (write them as a transcript)"
      }
      next
    }
    inside { line[++n] = $0 }' "$2"
}

# A manual rendered with register X: its examples stand between "@example" and "@end"
# lines; a prompt line outside them is refused.
manual_blocks() {
  awk -v name="$1" '
    BEGIN { prompt = ENVIRON["EXAMPLE_PROMPT"] }
    { sub(/\r$/, "") }
    /^ *@example$/ { inside = 1; indent = index($0, "@") - 1; print "@block " name ":" NR; next }
    /^ *@end$/ { inside = 0; print "@end"; next }
    inside { print substr($0, indent + 1); next }
    { text = $0; sub(/^ */, "", text) }
    text ~ prompt { print "@bad " name ":" NR ": a command outside a marked example: " text }' "$2"
}

# Plain text (README.txt): blocks of lines indented by 4 blanks or more, blank lines
# inside them kept; a prompt line indented less is refused.
text_blocks() {
  awk -v name="$1" "$EMIT_BLOCK"'
    BEGIN { prompt = ENVIRON["EXAMPLE_PROMPT"] }
    function flush() {
      if (n == 0) return
      emit_block(start)
      n = 0; blanks = 0
    }
    { sub(/\r$/, "") }
    /^    / {
      if (n == 0) { start = NR; indent = match($0, /[^ ]/) - 1 }
      for (; blanks > 0; blanks--) line[++n] = ""
      line[++n] = substr($0, indent + 1)
      next
    }
    /^ *$/ { if (n > 0) blanks++; next }
    { flush(); text = $0; sub(/^ */, "", text) }
    text ~ prompt { print "@bad " name ":" NR ": a command outside an example: " text }
    END { flush() }' "$2"
}

# Splits a stream of blocks into files in DIR: N.where, and for a block to run
# N.sh or N.cmd (its commands without their prompts) and N.expected (what they print);
# a block whose first line is a comment ("#" or "rem") that says "illustration" is
# only counted (N.illustration). Refusals go to DIR/bad.
split_blocks() {
  awk -v dir="$1" '
    BEGIN { prompt = ENVIRON["EXAMPLE_PROMPT"] }
    function bad(why) { print where ": " why > (dir "/bad") }
    /^@bad / { print substr($0, 6) > (dir "/bad"); next }
    /^@block / { n++; where = substr($0, 8); first = 1; kind = ""; seen = 0; next }
    /^@end$/ {
      if (kind == "") bad("no command to run")
      print where > (dir "/" n ".where")
      close(dir "/" n ".where")
      if (kind != "" && kind != "illustration") close(dir "/" n "." kind)
      close(dir "/" n ".expected")
      next
    }
    {
      if (first) {
        first = 0
        if ($0 ~ /^(#|rem) / && tolower($0) ~ /illustration/) {
          kind = "illustration"
          print where > (dir "/" n ".illustration")
          next
        }
      }
      if (kind == "illustration") next
      if ($0 ~ prompt) {
        if ($0 ~ /^\$ /) this = "sh"
        else if ($0 ~ /^PS /) { bad("PowerShell is run by no test: mark the block as an illustration"); this = "ps" }
        else this = "cmd"
        if (kind != "" && kind != this) bad("one block, two kinds of prompt")
        kind = this
        command = $0
        if (this == "sh") sub(/^\$ /, "", command); else sub(/^[^>]*> /, "", command)
        print command > (dir "/" n "." kind)
        seen = 1
        printf "" > (dir "/" n ".expected")
      } else if (!seen) {
        bad("output before the first command: " $0)
      } else {
        print > (dir "/" n ".expected")
      }
    }' -
}

# What is compared: the output without CR bytes, a report's locations ($ and eight
# hexadecimal digits, which differ from build to build) as placeholders, and a source
# line (".cpp:" and its number) as it stands, without the discriminator that addr2line
# may add; for a Windows program's output a byte above 127 as "?", as the Windows
# documents write it.
normalize() {
  # shellcheck disable=SC2016 # the placeholder is a literal $ and eight X
  LC_ALL=C tr -d '\r' | LC_ALL=C sed -E -e 's/\$[0-9A-F]{8}/$XXXXXXXX/g' \
    -e 's/(\.cpp:[0-9]+) \(discriminator [0-9]+\)$/\1/' |
    if [ "${1:-}" = windows ]; then LC_ALL=C tr '\200-\377' '?'; else cat; fi
}

# --- running --------------------------------------------------------------------------

failures=0
examples=0
illustrations=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Compares block N of DIR, whose output is in OUT.
compare_block() {
  where=$(cat "$1/$2.where")
  normalize "${4:-}" <"$1/$2.expected" >"$1/$2.want"
  normalize "${4:-}" <"$3" >"$1/$2.got"
  if cmp -s "$1/$2.want" "$1/$2.got"; then
    examples=$((examples + 1))
  else
    fail "$where: the example prints otherwise:"
    diff -u "$1/$2.want" "$1/$2.got" | sed '1,2d; s/^/    /'
  fi
}

# Runs the POSIX shell blocks of DIR in the folder RUN, on a terminal (script), as a
# user at a terminal would see them. SED: a sed script that turns the commands' paths
# into others (where no mount namespace could be had), or empty.
run_sh_blocks() {
  for commands in $(cd "$1" && printf '%s\n' * | sed -n 's/^\([0-9]*\)\.sh$/\1/p' | sort -n); do
    block=$1/$commands
    if [ -n "${3:-}" ]; then
      sed "$3" "$block.sh" >"$block.run"
    else
      cp "$block.sh" "$block.run"
    fi
    (cd "$2" && TERM=${TERM:-dumb} script -q -e -c "sh '$block.run'" /dev/null \
      </dev/null >"$block.out" 2>&1)
    compare_block "$1" "$commands" "$block.out"
  done
}

# Runs the Command Prompt's blocks of DIR in the folder RUN with cmd on the route, and
# (after them, in the same folder) the POSIX shell blocks. Blocks run in their order.
run_windows_blocks() {
  for number in $(cd "$1" && printf '%s\n' * | sed -n 's/^\([0-9]*\)\.\(cmd\|sh\)$/\1/p' | sort -n); do
    block=$1/$number
    if [ -f "$block.cmd" ]; then
      { printf '@echo off\n'; cat "$block.cmd"; } | sed 's/$/\r/' >"$2/example.bat"
      (cd "$2" && "$route/bin/wine" cmd /c example.bat </dev/null >"$block.out" 2>&1)
      rm -f "$2/example.bat"
      compare_block "$1" "$number" "$block.out" windows
    else
      (cd "$2" && TERM=${TERM:-dumb} script -q -e -c "sh '$block.sh'" /dev/null \
        </dev/null >"$block.out" 2>&1)
      compare_block "$1" "$number" "$block.out"
    fi
  done
}

# Splits the blocks of a document (FRONT_END NAME FILE) into a folder of its own under
# $work, whose name it adds to $folders; refusals are failures.
folders=
blocks_of() {
  folder=$(mktemp -d "$work/blocks-XXXXXX")
  "$1" "$2" "$3" | split_blocks "$folder"
  if [ -s "$folder/bad" ]; then
    while IFS= read -r why; do fail "$why"; done <"$folder/bad"
  fi
  illustrations=$((illustrations + $(cd "$folder" && printf '%s\n' * | grep -c '\.illustration$')))
  folders="$folders $folder"
}

# In the mount namespace: the POSIX shell blocks of each folder, each document in a
# fresh folder of its own.
if [ "${1:-}" = --linux-inside ]; then
  shift
  for folder in "$@"; do
    run=$(mktemp -d "$folder/run-XXXXXX")
    work=$folder failures=0 examples=0
    run_sh_blocks "$folder" "$run" >"$folder/report" 2>&1
    echo "$failures $examples" >"$folder/counts"
  done
  exit 0
fi

dist=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-examples-XXXXXX")
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
set -- "$dist"/imgdir_*_amd64.deb
{ [ $# -eq 1 ] && [ -f "$1" ]; } || { echo "FAIL: not one Debian package in $dist"; exit 1; }
deb=$1
version=${deb##*/imgdir_}
version=${version%_amd64.deb}
dbgsym=$dist/imgdir-dbgsym_${version}_amd64.deb
zip=$dist/imgdir-$version-win32.zip
debug_zip=$dist/imgdir-$version-win32-debug.zip
for package in "$dbgsym" "$zip" "$debug_zip"; do
  [ -f "$package" ] || { echo "FAIL: no $package"; exit 1; }
done

# --- the Linux documents ---------------------------------------------------------------

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$dbgsym" "$root"
doc=/usr/share/doc/imgdir
zcat "$root/usr/share/man/man1/imgdir.1.gz" >"$work/imgdir.1"
LC_ALL=C.UTF-8 groff -t -man -Tascii -P-cbou -rex=1 "$work/imgdir.1" >"$work/manual.txt"
blocks_of markdown_blocks README.md "$top/README.md"
blocks_of markdown_blocks "$doc/README.md" "$root$doc/README.md"
blocks_of manual_blocks "man imgdir" "$work/manual.txt"
linux=$folders
folders=

# shellcheck disable=SC2016 # the inner shell expands $1: the root
if unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=$1/usr:/usr" /usr' sh "$root" \
  2>/dev/null; then
  # shellcheck disable=SC2016,SC2086 # the inner shell expands $1 and $@; $linux is a list
  unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=$1/usr:/usr" /usr && shift &&
    exec sh "$@"' sh "$root" "$0" --linux-inside $linux
  for folder in $linux; do
    cat "$folder/report"
    read -r failed passed <"$folder/counts"
    failures=$((failures + failed))
    examples=$((examples + passed))
  done
else
  echo "  (no mount namespace with an overlay here: the Linux examples run with their" \
    "/usr paths turned into the unpacked packages', and addr2line given the debug file)"
  PATH=$root/usr/bin:$PATH
  export PATH
  # addr2line looks for the debug file under the system's /usr/lib/debug only.
  debug_file=$(find "$root/usr/lib/debug" -name '*.debug' | head -1)
  for folder in $linux; do
    run=$(mktemp -d "$folder/run-XXXXXX")
    run_sh_blocks "$folder" "$run" \
      "s|-e /usr/bin/imgdir|-e $debug_file|g; s|\\([ =]\\)/usr/|\\1$root/usr/|g"
  done
fi

# --- the Windows documents -------------------------------------------------------------

top_folder=imgdir-$version-win32
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
# The text checked is the zip's own: the manual's Windows rendering must be imgdir.txt.
LC_ALL=C.UTF-8 groff -t -man -Tascii -P-cbou -rW1 "$work/imgdir.1" >"$work/windows.txt"
tr -d '\r' <"$work/zip/$top_folder/imgdir.txt" | cmp -s - "$work/windows.txt" ||
  fail "imgdir.txt in the zip is not the manual's Windows rendering"
LC_ALL=C.UTF-8 groff -t -man -Tascii -P-cbou -rW1 -rex=1 "$work/imgdir.1" >"$work/windows-x.txt"
blocks_of manual_blocks imgdir.txt "$work/windows-x.txt"
blocks_of text_blocks README.txt "$work/zip/$top_folder/README.txt"
windows=$folders

if ! route=$(bash "$top/tests/windows/wine32-route.sh"); then
  fail "no 32-bit Windows route to run the Windows examples on"
else
  cp -a "$route/prefix" "$work/wineprefix"
  export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
  # The debug zip's folder, as the manual names it for a zip unpacked into a folder of
  # its own.
  nested=imgdir-$version-win32-debug\\imgdir-$version-win32
  grep -q -F "$nested" "$work/windows.txt" ||
    fail "imgdir.txt does not say where a debug zip unpacked into a folder of its own puts the debug file ($nested)"
  for way in same-folder own-folders; do
    unpacked=$work/$way
    mkdir -p "$unpacked"
    unzip -q "$zip" -d "$unpacked"
    if [ $way = same-folder ]; then
      unzip -q "$debug_zip" -d "$unpacked"
    else
      unzip -q "$debug_zip" -d "$unpacked/imgdir-$version-win32-debug"
      # shellcheck disable=SC1003 # '\\' is one backslash, the Windows path separator
      moved=$unpacked/$(echo "$nested" | tr '\\' /)/imgdir.exe.debug
      [ -f "$moved" ] || fail "the debug zip unpacked into its own folder has no $nested\\imgdir.exe.debug"
      mv "$moved" "$unpacked/$top_folder/"
    fi
    for folder in $windows; do
      run=$(mktemp -d "$work/run-XXXXXX")
      cp -a "$unpacked/$top_folder/." "$run/"
      run_windows_blocks "$folder" "$run"
    done
  done
  WINEPREFIX="$work/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null
fi

echo "examples in the documents: $examples run as shown (the Windows ones twice)," \
  "$illustrations marked as illustrations; $failures failed"
[ "$failures" -eq 0 ]
