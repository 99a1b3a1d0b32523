#!/usr/bin/env bash
# The prompt on the Windows console, under Wine.
#
#   tests/windows/run-wine-console-tests.sh BUILD MKIMAGE
#
# BUILD is the x86-64 Windows build folder, MKIMAGE the native build's tests/mkimage
# (wine-common.sh, which this suite starts with, says more).
#
# Wine gives a program a console only when it runs on a terminal, so every case runs
# in a tmux pane of its own (80 x 24, a tmux server on a socket of this suite's own),
# under the test program console_session, which reports what the console holds once
# the tool has ended: rows, attributes, cursor, code page, the tool's exit code. Two
# kinds of case:
#   - queued: console_session queues key records (and other input events) in the
#     console before it runs the tool there. Nothing depends on timing, and the
#     records are the ones Windows itself gives (virtual keys, scan codes, control-key
#     state), which a terminal cannot send: Alt with the keypad, the keypad's slash
#     and Enter, characters outside ASCII.
#   - typed: keys are sent to the pane with tmux send-keys and the pane is read back,
#     through Wine's own translation of the terminal's keys into key events.
#
# What Wine's console on a terminal does not give (found with Wine 8):
#   - the keypad's digits come as the digit keys of the main block and Alt only as an
#     Esc prefix, so Alt with the keypad cannot be typed (queued cases cover it);
#   - Home and End are understood only as ESC [ H and ESC [ F, not as the ESC [ 1 ~
#     and ESC [ 4 ~ that tmux sends for them, so those bytes are sent raw;
#   - a lone Esc is told from an escape sequence by a pause, so the next key waits
#     until the Esc has been seen to act;
#   - the keypad's Enter comes as Ctrl+J (a line feed), so it is not typed here;
#   - a process that Ctrl-C ends has exit code 0, not STATUS_CONTROL_C_EXIT.
# The cases' set-up texts name $SAMPLE, to be expanded when they run.
# shellcheck disable=SC2016,SC2034
set -u

# shellcheck source=tests/windows/wine-common.sh
. "$(dirname "$0")/wine-common.sh"
SESSION="$BUILD/tests/windows/console_session.exe"

if ! command -v tmux >/dev/null 2>&1; then
  echo "skipped: the Windows console suite (no tmux)"
  exit 0
fi

make_work imgdir-wine-console
SOCKET="$WORK/.tmux"
tmux_() { tmux -S "$SOCKET" -f /dev/null "$@"; }
trap 'tmux_ kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
# How long a case may take before it counts as hung (seconds); no case waits for it
# unless something is wrong.
DEADLINE=30

# The prefix is created (or Wine started) outside any case.
# shellcheck disable=SC2119
wine_ready
tmux_ start-server \; set -g exit-empty off

# --- one case ---------------------------------------------------------------------

# start_case NAME SETUP WORDS [COMMAND]
# Makes a fresh folder, runs the shell text SETUP in it, and starts console_session
# with WORDS and COMMAND (the tool unless given; @TOOL@ stands for its Windows path)
# in a new tmux pane, under Wine directly: Wine waits for it, and it for the command,
# whatever ends the command. Its report goes to $DIR/.report; .done appears when it
# has ended. The case's processes carry IMGDIR_WINE_CASE=$DIR in their environment.
start_case() {
  local name=$1 setup=$2 command=${4:-@TOOL@}
  local -a words argv
  CASES=$((CASES + 1))
  CASE=$name
  PANE="case$CASES"
  DIR="$WORK/case-$CASES"
  mkdir "$DIR"
  (cd "$DIR" && eval "$setup") || fail "setup failed"
  read -ra words <<<"$3"
  read -ra argv <<<"${command//@TOOL@/$(winpath "$TOOL")}"
  tmux_ new-session -d -s "$PANE" -x 80 -y 24 -c "$DIR" \
    "$(printf '%q ' env WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all IMGDIR_WINE_CASE="$DIR" \
      wine "$SESSION" .report \
      "${words[@]}" -- "${argv[@]}") 2>.wine-err; touch .done"
}

# Waits until the shell test CONDITION holds; false when the deadline passes first.
eventually() {
  local end=$((SECONDS + DEADLINE))
  until eval "$1"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# Waits for the case to end (a case that does not end is killed); false when it left
# no report.
finish_case() {
  if ! eventually '[ -e "$DIR/.done" ]'; then
    fail "did not end; the pane shows: $(pane | head -3)"
    tmux_ kill-session -t "$PANE" 2>/dev/null
  fi
  if [ ! -e "$DIR/.report" ]; then
    fail "no report: $(head -c 300 "$DIR/.wine-err" 2>/dev/null)"
    return 1
  fi
}

# The pane's rows, trailing blanks dropped; its cursor as "column,row".
pane() { tmux_ capture-pane -p -t "$PANE"; }
cursor() { tmux_ display-message -p -t "$PANE" '#{cursor_x},#{cursor_y}'; }

# Waits until the pane's first row reads ROW and its cursor stands at CURSOR.
await_screen() {
  local row=$1 at=$2
  eventually '[ "$(pane | head -1)" = "$row" ] && [ "$(cursor)" = "$at" ]' ||
    fail "expected '$row' with the cursor at $at; the pane shows '$(pane | head -1)'," \
      "cursor at $(cursor)"
}

keys() { tmux_ send-keys -t "$PANE" "$@"; }

# The processor time (user and system, in clock ticks) that the case's tool process has
# used so far, read from /proc; empty when it is not running. The process is the one
# with the case's folder in its environment whose command line names the tool and is not
# console_session's (which names it too). Wine shows a process's command line as the
# program's Windows path and its arguments; on the 32-bit route the command line is
# qemu's, with the same words after the loader's.
tool_ticks() {
  local proc
  for proc in /proc/[0-9]*; do
    { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null | grep -qxF "IMGDIR_WINE_CASE=$DIR" || continue
    case "$({ tr '\0' ' ' <"$proc/cmdline"; } 2>/dev/null)" in
      *console_session.exe*) continue ;;
      *"$(winpath "$TOOL") "* | *"$TOOL "*) ;;
      *) continue ;;
    esac
    # The fields after the command's name: utime and stime are the 12th and 13th.
    { sed 's/^.*) //' "$proc/stat"; } 2>/dev/null | awk '{ print $12 + $13 }'
    return
  done
}

check_listing() {
  if [ ! -f "$DIR/log.txt" ]; then
    fail "no log.txt"
  elif ! cmp -s "$DIR/log.txt" "$WORK/$1.listing"; then
    fail "log.txt is not the $1 listing: $(od -An -c "$DIR/log.txt" | head -3)"
  fi
}

# --- queued cases -----------------------------------------------------------------

# queued_case NAME SETUP WORDS [COMMAND]: a case whose input is all queued.
queued_case() {
  start_case "$@"
  finish_case
}

# expect ITEM...: the report has the line ITEM... exactly.
expect() {
  local line="$*"
  local item="$1 "
  [ "$1" = row ] || [ "$1" = attr ] && item="$1 $2( |$)"
  grep -qxF -- "$line" "$DIR/.report" ||
    fail "expected '$line', the report has '$(grep -m1 -E -- "^$item" "$DIR/.report")'"
}

# The output code page is the console's own again, and differs from the ANSI one, so
# that a switch left behind would show.
expect_code_page_restored() {
  local before after ansi
  read -r _ before after ansi < <(grep '^codepage ' "$DIR/.report")
  [ "$before" != "$ansi" ] || fail "the console's code page is the ANSI one ($ansi): no test"
  [ "$after" = "$before" ] || fail "output code page $after after the run, $before before"
}

DISK='cp "$SAMPLE" disk.img'

queued_case "typed path: prompt and echo in the console's attribute" "$DISK" \
  'attr=1E text:disk.img enter text:ab'
expect status 0
check_listing sample
expect row 0 Filename:disk.img
expect attr 0 1Ex17 07x63
expect cursor 0 1
expect_code_page_restored
# The line ends with Enter's key-down: its key-up and the keys typed after it stay.
expect left 5

# One row per case: name, files, the events queued, the line the echo leaves.
while IFS='|' read -r -u 3 name setup words row; do
  queued_case "$name" "$setup" "$words"
  expect status 0
  check_listing sample
  expect row 0 "$row"
done 3<<'EOF'
Left and overtype|cp "$SAMPLE" aXc|text:abc left left text:X enter|Filename:aXc
Backspace only at the end|cp "$SAMPLE" disk.img|text:disk.imgx left bs end bs enter|Filename:disk.img
Home and overtype|cp "$SAMPLE" disk.img|text:xisk.img home text:d enter|Filename:disk.img
Right puts the character again|cp "$SAMPLE" disk.img|text:dxsk.img home right text:i end enter|Filename:disk.img
Esc clears|cp "$SAMPLE" disk.img|text:junk esc text:disk.img enter|Filename:disk.img
Ctrl-Y clears, Ctrl-S erases|cp "$SAMPLE" disk.img|text:junk ctrl:y text:disk.imgg ctrl:s enter|Filename:disk.img
keys without a character are ignored|cp "$SAMPLE" disk.img|text:disk up down del ins pgup pgdn f1 text:.img enter|Filename:disk.img
keypad slash and keypad Enter|mkdir sub && cp "$SAMPLE" sub/disk.img|text:sub kpslash text:disk.img kpenter|Filename:sub/disk.img
Alt with keypad digits, codes mod 256, Alt with 0 alone|cp "$SAMPLE" "D,sk.img"|alt:0 alt:68 alt:300 text:sk.img enter|Filename:D,sk.img
Alt with the keypad without Num Lock|cp "$SAMPLE" disk.img|altcursor:100 text:isk.img enter|Filename:disk.img
a character code above 127 is ANSI, typed and shown|cp "$SAMPLE" "$(printf '\303\251').img"|alt:233 text:.img enter|Filename:é.img
a key's character in the ANSI code page, and one outside it|cp "$SAMPLE" "$(printf '\320\226\303\251').img"|wide:416 wide:E9 text:.img enter|Filename:?é.img
events that are no keys are dropped|cp "$SAMPLE" disk.img|focus text:disk mouse size text:.img menu enter|Filename:disk.img
repeat count ignored|cp "$SAMPLE" disk.img|repeat:3:d text:isk.img enter|Filename:disk.img
modifiers alone and Alt with a letter are ignored|cp "$SAMPLE" disk.img|shift caps altletter:x text:disk.img enter|Filename:disk.img
Ctrl with the cursor keys is ignored|cp "$SAMPLE" aXc|text:abc left left ctrl+right text:X ctrl+left ctrl+home ctrl+end enter|Filename:aXc
Shift with the cursor keys moves as without|cp "$SAMPLE" disk.img|text:xisk.imq shift+home text:d shift+end shift+left text:g enter|Filename:disk.img
Shift+Tab is ignored|cp "$SAMPLE" disk.img|text:disk shift+tab text:.img enter|Filename:disk.img
a character outside the code page on a key without one of its own is ignored|cp "$SAMPLE" disk.img|text:disk wide:3A9@left wide:3A9@kpslash text:.img enter|Filename:disk.img
a path pasted in quotes is the path inside them|mkdir "a b" && cp "$SAMPLE" "a b/disk.img"|text:"a wide:20 text:b\disk.img" enter|Filename:"a b\disk.img"
EOF

# A name that the ANSI code page cannot spell, typed or pasted (a key with no virtual key,
# as a paste gives it), beside a.img, an image that lists nothing, whose name is the same
# without those characters: the file typed is the one listed. Each such character shows
# as ?.
OTHER='head -c 22528 /dev/zero | tr "\0" "\345" >a.img'
while IFS='|' read -r -u 3 name file words row; do
  queued_case "$name" "$OTHER && cp \"\$SAMPLE\" '$file'" "$words"
  expect status 0
  check_listing sample
  expect row 0 "$row"
done 3<<'EOF'
a character outside the code page|a日.img|text:a wide:65E5 text:.img enter|Filename:a?.img
beside one of the code page|aé日.img|text:a wide:E9 wide:65E5 text:.img enter|Filename:aé?.img
one outside the basic plane, a surrogate pair|a😀.img|text:a wide:D83D wide:DE00 text:.img enter|Filename:a??.img
overtyped over a letter, and a letter over one|a日c|text:abc left left wide:65E5 wide:3A9 left text:c enter|Filename:a?c
EOF

# Ctrl+Enter gives a line feed, which is stored: the cursor goes down a row, and the
# path read ends there.
queued_case "Ctrl+Enter stores a line feed" "$DISK" 'text:disk.img ctrl+enter text:x enter'
expect status 0
check_listing sample
expect row 0 Filename:disk.img
expect row 1 "$(printf '%17sx' '')"

queued_case "Tab is stored and shown, not expanded" "$DISK" 'text:a tab text:b enter'
expect status 123
expect row 0 $'Filename:a\tb'

# Enter with the edit position on the first row of a line that wrapped: the report
# starts on the row after the whole line, which stays as typed.
X71=$(printf '%071d' 0 | tr 0 x)
queued_case "Enter after Home on a wrapped line" '' "text:${X71}xxxxxxxyz home enter"
expect status 2
expect row 0 "Filename:$X71"
expect row 1 xxxxxxxyz
grep -q '^row 2 Runtime error 2 at ' "$DIR/.report" ||
  fail "the report is not on row 2: $(grep -m3 '^row [123] ' "$DIR/.report" | tr '\n' '|')"

# The window in the middle of a larger buffer, and narrower than it: cells above,
# below and right of the window stay as they were, and the window's first row is the
# one lost.
queued_case "last row of the window: Enter scrolls the window alone" "$DISK" \
  'attr=1E buffer=100,40 window=8 marks at=0,last text:disk.img enter'
expect status 0
check_listing sample
expect window 0 8 79 31
expect row 7 "$(printf '%-81s%s' 'mark 07' 'edge 07')"
expect row 8 "$(printf '%-81s%s' 'mark 09' 'edge 08')"
expect row 29 "$(printf '%-81s%s' 'mark 30' 'edge 29')"
expect row 30 "$(printf '%-81s%s' 'Filename:disk.img' 'edge 30')"
expect row 31 "$(printf '%-81s%s' '' 'edge 31')"
expect attr 31 1Ex80 07x20
expect row 32 "$(printf '%-81s%s' 'mark 32' 'edge 32')"
expect cursor 0 31

queued_case "a window of one row: Enter blanks it" "$DISK" \
  'attr=1E buffer=100,40 window=8,1 marks at=0,last text:disk.img enter'
expect status 0
check_listing sample
expect window 0 8 79 8
expect row 7 "$(printf '%-81s%s' 'mark 07' 'edge 07')"
expect row 8 "$(printf '%-81s%s' '' 'edge 08')"
expect attr 8 1Ex80 07x20
expect row 9 "$(printf '%-81s%s' 'mark 09' 'edge 09')"
expect cursor 0 8

# A line taller than the window (three rows in a window of two): Home takes the edit
# position to the line's start, whose row has scrolled away, and Enter leaves the
# window showing the line's last row where it was, not the line echoed again from the
# window's top.
NAME160=$(seq -w 1 80 | tr -d '\n')
queued_case "a line taller than the window: Home, then Enter" "cp \"\$SAMPLE\" $NAME160" \
  "buffer=100,40 window=8,2 marks at=0,last text:$NAME160 home enter"
expect status 0
check_listing sample
expect window 0 8 79 9
expect row 7 "$(printf '%-81s%s' 'mark 07' 'edge 07')"
expect row 8 "$(printf '%-81s%s' "${NAME160:151}" 'edge 08')"
expect row 9 "$(printf '%-81s%s' '' 'edge 09')"
expect row 10 "$(printf '%-81s%s' 'mark 10' 'edge 10')"
expect cursor 0 9

queued_case "last column of the last row: the prompt wraps and scrolls at once" "$DISK" \
  'attr=1E marks at=75,last text:disk.img enter'
expect status 0
expect row 0 mark 02
expect row 21 "$(printf '%-75s%s' 'mark 23' Filen)"
expect attr 21 07x75 1Ex5
expect row 22 ame:disk.img
expect attr 22 1Ex80
expect row 23
expect cursor 0 23

# The buffer's width changed while the line is typed (by console_session, once the
# tool has acted on the keys before): narrower, the echo goes on where the cursor is
# and wraps at the new edge; wider, at the width that the rows shown were written by,
# which the console left as they were. Home goes to the line's first character either
# way, and the report starts on the row after the whole line, shown once.
X36=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ
while IFS='|' read -r -u 3 name setup words rows; do
  path=${rows// /}
  queued_case "buffer resized while typing: $name" "cp \"\$SAMPLE\" '${path#Filename:}'" \
    "$setup $words text:$X36 home text:# enter"
  expect status 0
  check_listing sample
  row=0
  for text in $rows; do
    expect row "$row" "$text"
    row=$((row + 1))
  done
  expect row "$row"
  expect cursor 0 "$row"
done 3<<'EOF'
narrower||text:abcdef resize=20|Filename:#bcdef01234 56789ABCDEFGHIJKLMNO PQRSTUVWXYZ
wider|buffer=20,24|text:abcdefghijklmnopqrstuvwxyz resize=80|Filename:#bcdefghijk lmnopqrstuvwxyz01234 56789ABCDEFGHIJKLMNO PQRSTUVWXYZ
narrower, then wider||text:abcdef resize=20 text:@ resize=80|Filename:#bcdef@0123 456789ABCDEFGHIJKLMN OPQRSTUVWXYZ
EOF

queued_case "standard output redirected: nothing shows, the line is still read" "$DISK" \
  'text:disk.img enter' 'cmd /c @TOOL@ >out.txt'
expect status 0
check_listing sample
expect row 0
expect left 1
[ ! -s "$DIR/out.txt" ] || fail "standard output received: $(od -An -c "$DIR/out.txt" | head -2)"

queued_case "standard input from a file: read as a stream, no key taken" \
  "$DISK && printf 'disk.img\r\n' >name.txt" 'text:xy' 'cmd /c @TOOL@ <name.txt'
expect status 0
check_listing sample
expect row 0 Filename:
expect left 4

# --- typed cases ------------------------------------------------------------------

start_case "typed: the prompt, a path and Enter" "$DISK" ''
await_screen Filename: 9,0
keys d i s k . i m g
await_screen Filename:disk.img 17,0
keys Enter
if finish_case; then
  expect status 0
  check_listing sample
fi

start_case "typed: editing keys" "$DISK" ''
await_screen Filename: 9,0
keys a b c Left Left X
await_screen Filename:aXc 11,0
# Backspace away from the end does nothing; after End it erases.
keys BSpace
keys -H 1b 5b 46
keys BSpace
await_screen Filename:aX 11,0
keys Escape
await_screen Filename: 9,0
keys x i s k . i m g
keys -H 1b 5b 48
keys d
await_screen Filename:disk.img 10,0
keys Enter
if finish_case; then
  expect status 0
  check_listing sample
fi

start_case "typed: Ctrl with the cursor keys and Shift+Tab are ignored" 'cp "$SAMPLE" aXc' ''
await_screen Filename: 9,0
keys a b c Left Left C-Right X C-Left BTab
await_screen Filename:aXc 11,0
keys Enter
if finish_case; then
  expect status 0
  check_listing sample
fi

start_case "typed: a name outside the code page" "$OTHER && cp \"\$SAMPLE\" a日.img" ''
await_screen Filename: 9,0
keys a 日 . i m g
await_screen Filename:a?.img 15,0
keys Enter
if finish_case; then
  expect status 0
  check_listing sample
fi

# The prompt waits for a key without using the processor: over 10 s at the prompt the
# tool takes well under 1% of a core (less than 0.5%; a wait that polled every
# millisecond took half a core here), and then the path typed is read and listed.
start_case "typed: the prompt waits without using the processor" "$DISK" ''
await_screen Filename: 9,0
before=$(tool_ticks)
started=$(date +%s%N)
sleep 10
after=$(tool_ticks)
waited=$((($(date +%s%N) - started) / 1000000))
if [ -z "$before" ] || [ -z "$after" ]; then
  fail "no process of the tool found to measure"
else
  used=$(((after - before) * 1000 / $(getconf CLK_TCK)))
  [ $((used * 200)) -lt "$waited" ] ||
    fail "the tool used $used ms of processor time in $waited ms at the prompt"
  echo "  the prompt's wait: $used ms of processor time in $waited ms"
fi
keys d i s k . i m g Enter
if finish_case; then
  expect status 0
  check_listing sample
fi

# console_session outlives the Ctrl-C that ends the tool.
start_case "typed: Ctrl-C at the prompt" "$DISK" ''
await_screen Filename: 9,0
keys a b
await_screen Filename:ab 11,0
keys C-c
if finish_case; then
  # 3221225786 is STATUS_CONTROL_C_EXIT; Wine ends the process with 0.
  grep -qxE 'status (3221225786|0)' "$DIR/.report" || fail "$(grep '^status' "$DIR/.report")"
  expect_code_page_restored
  check_listing empty
fi

echo "skipped: typed Alt with the keypad (Wine's console on a terminal has no keypad keys)"

echo "Windows console under Wine: $CASES cases, $FAILURES failed"
[ "$FAILURES" -eq 0 ]
