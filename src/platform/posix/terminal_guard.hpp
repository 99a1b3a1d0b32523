// The terminal's settings while the line editor has it in raw mode, and their restoring
// on every way out: the end of the edit, the exit, a processor fault, Ctrl-C, and every
// signal that ends a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1...). A way out
// before the line is finished also discards what was typed and not yet read.
#pragma once

namespace imgdir::platform::posix {

// Saves the settings of the terminal on `fd` and puts it in raw mode: no echo, no line
// editing, no signals from keys, no flow control, no output processing; the
// terminal's own CR and NL translation stays as it is. Until
// LeaveRawMode, every signal that ends the process restores the terminal first (and
// then ends it as the signal does, so with status 128 + its number); a stop signal
// from outside (SIGTSTP, SIGTTIN, SIGTTOU) restores it before the process stops, and
// SIGCONT puts raw mode back. All of them touch the terminal only while the tool's
// process group is in its foreground: in the background it belongs to another
// program. Started in the background, the tool first waits for the foreground as a
// program that reads its terminal does: stopped by SIGTTIN until it is brought there,
// whatever SIGTTOU's disposition (ignored or blocked, it would let the tool change the
// settings from the background). False (and nothing changed) when `fd` is no terminal,
// or when the terminal cannot be had (SIGTTIN ignored or blocked, or a process group
// that no shell will continue: a read then fails too). Nests: only the outermost call
// changes anything.
bool EnterRawMode(int fd);

// Whether the tool's process group is the foreground group of the terminal on `fd`
// (or `fd` is no terminal that has one): only then is the terminal the tool's to ask.
bool InForeground(int fd);

// Puts back the saved settings and the signal handling there was before.
void LeaveRawMode();

// Whether, since the last call, the cursor may have been moved by others while raw mode
// was on: the tool was continued after a stop (the shell wrote meanwhile), which sets
// `continued`, or the terminal was resized (SIGWINCH; it may have moved its text), which
// sets `resized`.
bool TakeCursorMoved(bool& resized, bool& continued);

// The keyboard protocol flags (kitty) were pushed on the terminal that `fd` writes to,
// or popped again; a restore pops them.
void NoteKeyboardFlagsPushed(int fd, bool pushed);

// The way out while raw mode is on: discards what was typed and not yet read, puts
// back the settings saved when raw mode began, and pops pushed keyboard flags; safe to
// repeat, safe in a signal handler, and a no-op when nothing was changed or another
// process group has the terminal in its foreground.
void RestoreTerminal();

// Restores the terminal and ends the process as `signal_number` does, so with status
// 128 + its number; safe in a signal handler.
[[noreturn]] void EndAsSignalled(int signal_number);

// Ctrl-C at the prompt: restores the terminal and ends the process as SIGINT does.
[[noreturn]] void EndAsInterrupted();

}  // namespace imgdir::platform::posix
