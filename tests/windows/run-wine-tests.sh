#!/usr/bin/env bash
# The Windows suite: the cross-built tool and its helper programs, run under Wine.
#
#   tests/windows/run-wine-tests.sh BUILD MKIMAGE
#
# BUILD is the x86-64 Windows build folder, MKIMAGE the native build's tests/mkimage
# (wine-common.sh, which this suite starts with, says more).
#
# Every case runs one command line from a batch file through Wine's cmd, because cmd
# hands a program its command line exactly as the batch file spells it (Wine itself
# re-quotes the words it is given) and keeps the full exit code in ERRORLEVEL (a
# Linux parent sees only its low 8 bits). The groups:
#   - results and reports for the causes that Windows gives;
#   - files held by another Windows process, with its access and share mode;
#   - command lines: quotes, blanks and separators as the tool splits them;
#   - permissions, as a user who is not root (Wine lets root write any file);
#   - processor faults, through a test program that starts up as the tool does.
# The cases' set-up texts name $SAMPLE and $TOOL, to be expanded when they run.
# shellcheck disable=SC2016,SC2034
set -u

# shellcheck source=tests/windows/wine-common.sh
. "$(dirname "$0")/wine-common.sh"
HOLD="$BUILD/tests/windows/hold_file.exe"
PROBE="$BUILD/tests/windows/fault_probe.exe"

make_work imgdir-wine
trap 'rm -rf "$WORK"' EXIT
printf 'old\r\n' >"$WORK/old.listing"
# An image where log.txt stands, to be left as it was.
cp "$SAMPLE" "$WORK/image.listing"

# --- one case ---------------------------------------------------------------------

# run_case NAME SETUP LINE INPUT [RUNNER...]
# Makes a fresh folder, runs the shell text SETUP in it, writes a batch file holding
# LINE (@TOOL@, @HOLD@ and @PROBE@ stand for the programs' Windows paths) and runs it
# there with INPUT (printf format) as standard input. Leaves the folder in $DIR, the
# exit code in $STATUS, standard output and error in $DIR/.out and $DIR/.err.
run_case() {
  local name=$1 setup=$2 line=$3 input=$4
  shift 4
  CASES=$((CASES + 1))
  CASE=$name
  DIR="$WORK/case-$CASES"
  line=${line//@TOOL@/$(winpath "$TOOL")}
  line=${line//@HOLD@/$(winpath "$HOLD")}
  line=${line//@PROBE@/$(winpath "$PROBE")}
  # cmd writes .status whatever the program's end, a fault included; without it Wine
  # itself failed before the batch ended (seen only on a heavily loaded machine), and
  # the case runs once more from a fresh folder, saying so.
  local attempt
  for attempt in 1 2; do
    rm -rf "$DIR"
    mkdir "$DIR"
    chmod 777 "$DIR"
    (cd "$DIR" && eval "$setup") || fail "setup failed"
    printf '@echo off\r\n%s\r\n>.status echo %%ERRORLEVEL%%\r\n' "$line" >"$DIR/.run.bat"
    # shellcheck disable=SC2059
    printf "$input" >"$WORK/.input"
    (cd "$DIR" && "$@" wine cmd /c .run.bat <"$WORK/.input" >"$WORK/.out" 2>"$WORK/.err")
    mv "$WORK/.out" "$DIR/.out"
    mv "$WORK/.err" "$DIR/.err"
    [ -f "$DIR/.status" ] && break
    [ "$attempt" = 1 ] && echo "again: $CASE: Wine ended without the batch's status: $(head -c 200 "$DIR/.err")"
  done
  STATUS=$(tr -d '\r\n' <"$DIR/.status" 2>/dev/null)
  STATUS=${STATUS:-none}
}

# check_listing EXPECTED: "sample", "old", "empty" or "absent".
check_listing() {
  if [ "$1" = absent ]; then
    [ ! -e "$DIR/log.txt" ] || fail "log.txt exists"
  elif [ ! -f "$DIR/log.txt" ]; then
    fail "no log.txt"
  elif ! cmp -s "$DIR/log.txt" "$WORK/$1.listing"; then
    fail "log.txt is not the $1 listing: $(od -An -c "$DIR/log.txt" | head -3)"
  fi
}

# check_report CODE: standard output holds exactly a report of run-time error CODE:
# "Runtime error CODE at $L", "  $L", zero to nine frame lines "  $F", an empty line,
# each line ending with CR LF. The fault probe writes to standard error the location
# ("location $L") and the frame lines ("frame $F") that the report must give.
check_report() {
  local code=$1 out="$DIR/.out"
  local text
  text=$(od -An -c "$out" | head -4)
  if [ -n "$(sed -n $'/\r$/!p' "$out")" ] || [ "$(tail -c 1 "$out" | od -An -tx1)" != " 0a" ]; then
    fail "report lines do not all end with CR LF: $text"
    return
  fi
  local -a lines
  mapfile -t lines < <(sed 's/\r$//' "$out")
  local count=${#lines[@]}
  local first="Runtime error $code at \\\$([0-9A-F]{8})"
  if [ "$count" -lt 3 ] || [ "$count" -gt 12 ] || [[ ! ${lines[0]} =~ ^${first}$ ]]; then
    fail "not a report of $code: $text"
    return
  fi
  local location=${BASH_REMATCH[1]}
  [ "${lines[1]}" = "  \$$location" ] || fail "second line '${lines[1]}' is not '  \$$location'"
  [ -z "${lines[count - 1]}" ] || fail "the report does not end with an empty line"
  local k
  for ((k = 2; k < count - 1; k++)); do
    [[ ${lines[k]} =~ ^\ \ \$[0-9A-F]{8}$ ]] || fail "frame line '${lines[k]}'"
  done
  local expected
  expected=$(sed -n 's/^location \$\([0-9A-F]*\)\r\{0,1\}$/\1/p' "$DIR/.err")
  if [ -n "$expected" ] && [ "$expected" != "$location" ]; then
    fail "location \$$location, the faulting instruction is at \$$expected"
  fi
  if grep -q '^frame ' "$DIR/.err"; then
    local want got
    want=$(sed -n 's/^frame \(\$[0-9A-F]*\)\r\{0,1\}$/  \1/p' "$DIR/.err")
    got=$(printf '%s\n' "${lines[@]:2:count-3}")
    [ "$want" = "$got" ] || fail "frame lines '$got', expected '$want'"
  fi
}

# tool_case NAME SETUP LINE INPUT STATUS LISTING [RUNNER...]
# A run of the tool: its exit code, its report (or no output at all after success),
# nothing on standard error, and what log.txt holds afterwards.
tool_case() {
  local status=$5 listing=$6
  run_case "$1" "$2" "$3" "$4" "${@:7}"
  if [ "$STATUS" != "$status" ]; then
    fail "exit code $STATUS, expected $status; output: $(od -An -c "$DIR/.out" | head -2); standard error: $(head -c 200 "$DIR/.err")"
  elif [ "$status" = 0 ]; then
    [ ! -s "$DIR/.out" ] || fail "output after success: $(od -An -c "$DIR/.out" | head -2)"
  else
    check_report "$status"
  fi
  [ ! -s "$DIR/.err" ] || fail "standard error: $(head -c 200 "$DIR/.err")"
  check_listing "$listing"
}

# fault_case NAME ARGUMENTS STATUS: the fault probe's exit code and report.
fault_case() {
  run_case "$1" "" "@PROBE@ $2" ""
  if [ "$STATUS" != "$3" ]; then
    fail "exit code $STATUS, expected $3; $(head -c 200 "$DIR/.err")"
  else
    check_report "$3"
  fi
}

wine_ready

# --- results and reports ----------------------------------------------------------

IMAGE='cp "$SAMPLE" disk.img && printf "old\r\n" >log.txt'
tool_case "lists the image, an older listing goes" "$IMAGE" '@TOOL@ disk.img' '' 0 sample
tool_case "missing file" "$IMAGE" '@TOOL@ missing.img' '' 2 empty
tool_case "missing folder" "$IMAGE" '@TOOL@ nowhere\disk.img' '' 3 empty
tool_case "missing folder, forward slash" "$IMAGE" '@TOOL@ nowhere/disk.img' '' 3 empty
tool_case "folder as image" "$IMAGE && mkdir sub" '@TOOL@ sub' '' 5 empty
# An image that is log.txt, by any name, on the command line or typed at the prompt,
# is refused before anything is emptied; so is one with separators after its name.
LISTED='cp "$SAMPLE" log.txt'
tool_case "the listing itself as image" "$LISTED" '@TOOL@ log.txt' '' 5 image
tool_case "the listing as image, through the current folder" "$LISTED" '@TOOL@ .\log.txt' '' \
  5 image
tool_case "the listing as image, through the parent folder" "$LISTED" \
  "@TOOL@ ..\\case-$((CASES + 1))\\log.txt" '' 5 image
tool_case "the listing as image, by a second name" "$LISTED && ln log.txt second.img" \
  '@TOOL@ second.img' '' 5 image
tool_case "the listing as image, typed" "$LISTED" '@TOOL@' 'log.txt\r\n' 5 image
tool_case "the listing as image, typed through the current folder" "$LISTED" '@TOOL@' \
  '.\\log.txt\r\n' 5 image
tool_case "the listing as image, a backslash after it" "$LISTED" "@TOOL@ log.txt\\" '' 5 image
tool_case "the listing as image, typed with a slash after it" "$LISTED" '@TOOL@' \
  'log.txt/\r\n' 5 image
# Also by a path longer than a name that the tool opens (255 bytes) or than CreateFileA
# takes (259): the path is looked at whole. One that names another file is refused
# as too long after log.txt is emptied, as ever.
for dots in 120 125 127; do
  path="$(printf '.\\%.0s' $(seq "$dots"))log.txt"
  tool_case "the listing as image, by a path of ${#path} bytes" "$LISTED" "@TOOL@ $path" '' 5 image
done
# A hidden log.txt is refused, as the create that would empty it refuses it, and kept.
tool_case "a hidden listing" "$IMAGE && wine cmd /c attrib +h log.txt" '@TOOL@ disk.img' '' 5 old
tool_case "another image by a path of 260 bytes" "$LISTED && cp log.txt disk.img" \
  "@TOOL@ $(printf '.\\%.0s' $(seq 126))disk.img" '' 206 empty
tool_case "a character no file name holds" "$IMAGE" '@TOOL@ "a<b.img"' '' 123 empty
tool_case "empty image" ': >short.img' '@TOOL@ short.img' '' 100 empty
tool_case "no whole entry" 'head -c 18463 "$SAMPLE" >short.img' '@TOOL@ short.img' '' 100 empty
tool_case "directory area exactly" 'head -c 22528 "$SAMPLE" >exact.img' '@TOOL@ exact.img' '' 0 \
  sample
# The empty path names no file; standard output (a file here) gets the report alone.
tool_case "empty path typed" "$IMAGE" '@TOOL@' '\r\n' 3 empty
tool_case "empty argument, input ended" "$IMAGE" '@TOOL@ ""' '' 3 empty
# A path of 255 bytes is taken whole; a longer one is refused, not cut to another name.
N255=$(printf 'n%.0s' $(seq 255))
LONG='cp "$SAMPLE" "$N255" && printf "old\r\n" >log.txt'
tool_case "255-byte argument" "$LONG" "@TOOL@ $N255" '' 0 sample
tool_case "255-byte path typed" "$LONG" '@TOOL@' "$N255\r\n" 0 sample
tool_case "256-byte argument" "$LONG" "@TOOL@ ${N255}x" '' 206 empty
# A typed line too long to be read whole may name the listing: it is left as it was.
tool_case "256-byte path typed" "$LONG" '@TOOL@' "${N255}x\r\n" 206 old
# A code above 255 is the exit code in full.
tool_case "symbolic link loop" 'ln -s loop.img loop.img' '@TOOL@ loop.img' '' 1921 empty

# --- files held by another process --------------------------------------------------

# The holder keeps the file open while the tool runs: the tool writes log.txt and lets
# others only read it, and reads the image and lets others only read it.
HELD='cp "$SAMPLE" disk.img && printf "old\r\n" >log.txt'
tool_case "listing held, reading shared" "$HELD" '@HOLD@ r r log.txt "@TOOL@ disk.img"' '' 5 old
tool_case "listing held, writing shared" "$HELD" '@HOLD@ r rw log.txt "@TOOL@ disk.img"' '' 0 \
  sample
tool_case "image held by a writer" "$HELD" '@HOLD@ w rw disk.img "@TOOL@ disk.img"' '' 5 empty
tool_case "image held by a reader" "$HELD" '@HOLD@ r r disk.img "@TOOL@ disk.img"' '' 0 sample
tool_case "image held, nothing shared" "$HELD" '@HOLD@ r none disk.img "@TOOL@ disk.img"' '' 5 \
  empty

# --- command lines ------------------------------------------------------------------

tool_case "quoted path with a blank" 'cp "$SAMPLE" "disk image.img"' '@TOOL@ "disk image.img"' '' \
  0 sample
tool_case "unquoted path with a blank" 'cp "$SAMPLE" "disk image.img"' '@TOOL@ disk image.img' \
  '' 2 empty
tool_case "no argument: the path is typed" 'cp "$SAMPLE" disk.img' '@TOOL@' 'disk.img\r\n' 0 \
  sample
tool_case "empty argument: the path is typed" 'cp "$SAMPLE" disk.img' '@TOOL@ ""' \
  'disk.img\r\n' 0 sample
tool_case "only blanks: the path is typed" 'cp "$SAMPLE" disk.img' '@TOOL@    ' 'disk.img\r\n' 0 \
  sample
tool_case "quoted run inside a word" 'cp "$SAMPLE" "ab cd"' '@TOOL@ a"b c"d e' '' 0 sample
tool_case "doubled quote outside a run" 'cp "$SAMPLE" abcdef' '@TOOL@ abc""def' '' 0 sample
tool_case "doubled quote inside a run" 'cp "$SAMPLE" ab' '@TOOL@ "a""b" c' '' 0 sample
tool_case "unclosed run" 'cp "$SAMPLE" "abc def"' '@TOOL@ "abc def' '' 0 sample
tool_case "backslash before a quote" 'mkdir a && cp "$SAMPLE" "a/b c"' '@TOOL@ a\"b c"' '' 0 sample
tool_case "tab and control byte separate" 'cp "$SAMPLE" disk.img' $'@TOOL@\tdisk.img\x01x' '' 0 \
  sample
tool_case "byte 0x7F does not separate" 'cp "$SAMPLE" "disk$(printf "\177")img"' \
  $'@TOOL@ disk\x7fimg' '' 0 sample
tool_case "quoted program name with a blank" \
  'mkdir "tool dir" && cp "$TOOL" "tool dir/imgdir.exe" && cp "$SAMPLE" disk.img' \
  '"tool dir\imgdir.exe" disk.img' '' 0 sample

# --- names outside the ANSI code page ----------------------------------------------

# Beside a.img, an image that lists nothing, whose name is the same without the
# characters that the ANSI code page (1252 here) cannot spell, or spells with a near
# letter ("a" for "ā"): the file named is the one listed. cmd reads a batch file in a
# code page, so the name reaches the command line through a variable, which cmd holds
# in UTF-16 as it holds what is typed at it. A path read from a pipe is UTF-8.
OTHER='head -c 22528 /dev/zero | tr "\0" "\345" >a.img'
while IFS='|' read -r -u 3 name file; do
  tool_case "$name, on the command line" "$OTHER && cp \"\$SAMPLE\" '$file'" \
    '@TOOL@ "%IMGDIR_NAME%"' '' 0 sample env IMGDIR_NAME="$file"
  tool_case "$name, piped" "$OTHER && cp \"\$SAMPLE\" '$file'" '@TOOL@' "$file\r\n" 0 sample
done 3<<'EOF'
a character outside the code page|a日.img
only such characters|日本.img
one that the code page spells with a near letter|ā.img
a character of the code page beside one outside it|aé日.img
one outside the basic plane|a😀.img
EOF
tool_case "a character of the code page" 'cp "$SAMPLE" é.img' '@TOOL@ "%IMGDIR_NAME%"' '' 0 \
  sample env IMGDIR_NAME=é.img
# A piped path in the ANSI code page is no UTF-8: refused, not opened as another name.
tool_case "a piped path that is not UTF-8" 'cp "$SAMPLE" é.img' '@TOOL@' '\351.img\r\n' 1113 empty

# --- permissions --------------------------------------------------------------------

# Wine lets root open any file for writing, so these run as a user who is not root,
# with a Wine prefix of that user's own. The checkout may lie in a folder that only
# its owner can enter (a home of mode 0700, /root), so that user gets the prefix and a
# copy of the tool in this suite's own folder, which anyone may enter.
RUNNER=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null 2>&1; then
    NOBODY_PREFIX="$WORK/wineprefix-nobody"
    mkdir -p "$NOBODY_PREFIX" "$WORK/bin"
    new_prefix "$NOBODY_PREFIX"
    chown -R 65534:65534 "$NOBODY_PREFIX"
    cp "$TOOL" "$WORK/bin/imgdir.exe"
    TOOL="$WORK/bin/imgdir.exe"
    RUNNER=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$NOBODY_PREFIX"
      WINEPREFIX="$NOBODY_PREFIX")
    wine_ready "${RUNNER[@]}"
  else
    echo "skipped: permissions (root, and no setpriv to run as another user)"
    RUNNER=(skip)
  fi
fi
if [ "${RUNNER[0]:-}" != skip ]; then
  chmod 755 "$WORK"
  tool_case "read-only image lists" 'cp "$SAMPLE" disk.img && chmod 444 disk.img' \
    '@TOOL@ disk.img' '' 0 sample "${RUNNER[@]}"
  tool_case "unreadable image" 'cp "$SAMPLE" disk.img && chmod 200 disk.img' \
    '@TOOL@ disk.img' '' 5 empty "${RUNNER[@]}"
  tool_case "read-only listing" 'cp "$SAMPLE" disk.img && printf "old\r\n" >log.txt &&
    chmod 444 log.txt' '@TOOL@ disk.img' '' 5 old "${RUNNER[@]}"
fi

# --- processor faults ---------------------------------------------------------------

# IMGDIR_WINE_NO_HARDWARE_FAULTS gives the reason why a route cannot run them.
if [ -n "${IMGDIR_WINE_NO_HARDWARE_FAULTS:-}" ]; then
  echo "skipped: the processor-fault rows ($IMGDIR_WINE_NO_HARDWARE_FAULTS)"
else
  fault_case "access violation" read-null 216
  fault_case "illegal instruction" illegal 216
  fault_case "integer division by zero" divide 200
  fault_case "privileged instruction" privileged 218
  fault_case "breakpoint" breakpoint 255
  fault_case "stack overflow" stack 202
fi
fault_case "exception raised: any other error" "raise 0xC0000001" 217
fault_case "exception raised: an application's error" "raise 0xE0000001 noncontinuable" 217
fault_case "exception raised: not an error" "raise 0x40000015" 255
fault_case "exception raised: cannot be continued" "raise 0xC0000094 noncontinuable" 200
# Exceptions that the 64-bit build's start-up code would resume as if nothing had
# happened; they too end the run.
fault_case "exception raised: integer overflow" "raise 0xC0000095" 215
fault_case "exception raised: float stack check" "raise 0xC0000092" 207
fault_case "exception raised: array bounds exceeded" "raise 0xC000008C" 201
fault_case "exception raised: misaligned data" "raise 0x80000002" 255
fault_case "exception raised: invalid handle" "raise 0xC0000008" 217
fault_case "exception raised: integer overflow, cannot be continued" \
  "raise 0xC0000095 noncontinuable" 215

# Every exception that the error stop names, raised, gives its run-time error; but
# STATUS_CONTROL_C_EXIT never reaches a filter: the system ends the process at once.
while read -r code error; do
  if [ "$code" = 0xC000013A ]; then
    echo "skipped: exception raised: $code (the system ends the process before any filter)"
  else
    fault_case "exception raised: $code" "raise $code" "$error"
  fi
done < <("$MKIMAGE" exception-rows /dev/stdout)

echo "Windows suite under Wine: $CASES cases, $FAILURES failed"
[ "$FAILURES" -eq 0 ]
