// The terminal's settings while the line editor has it in raw mode, and their restoring
// on every way out: the end of the edit, the exit, a processor fault, Ctrl-C, and the
// signals that end a process (SIGINT, SIGTERM, SIGHUP).
#pragma once

namespace imgdir::platform::posix {

// Saves the settings of the terminal on `fd` and puts it in raw mode: no echo, no line
// editing, no signals from keys, no flow control, no output processing. Until
// LeaveRawMode, SIGINT, SIGTERM and SIGHUP restore the terminal before they end the
// process, and SIGTSTP is ignored. False (and nothing changed) when `fd` is no
// terminal. Nests: only the outermost call changes anything.
bool EnterRawMode(int fd);

// Puts back the saved settings and the signal handling there was before.
void LeaveRawMode();

// The keyboard protocol flags (kitty) were pushed on the terminal that `fd` writes to,
// or popped again; a restore pops them.
void NoteKeyboardFlagsPushed(int fd, bool pushed);

// Puts back the settings saved when raw mode began, and pops pushed keyboard flags;
// safe to repeat, safe in a signal handler, and a no-op when nothing was changed.
void RestoreTerminal();

// Ctrl-C at the prompt: restores the terminal and ends the process as SIGINT does.
[[noreturn]] void EndAsInterrupted();

}  // namespace imgdir::platform::posix
