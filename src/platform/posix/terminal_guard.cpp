#include "platform/posix/terminal_guard.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/fault_signals.hpp"
#include "platform/posix/large_object.hpp"
#include "platform/posix/terminal_input.hpp"
#include "platform/posix/terminal_kitty.hpp"
#include "platform/posix/terminal_settings.hpp"
#include "platform/posix/terminal_stop_wait.hpp"

namespace imgdir::platform::posix {

namespace {

// The signals whose default action ends the process and that can be caught. Each one
// that still has its default action when raw mode begins restores the terminal before
// it ends the process; the real-time signals (whose default also ends it) are added
// at run time. The processor faults already have the fault filter, whose exit path
// restores the terminal, and SIGPIPE and SIGXFSZ are ignored: they keep what they have.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,  SIGUSR1,   SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGSYS, SIGPROF, SIGVTALRM, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// The stop signals that can be caught: from the keyboard's suspend key (which raw mode
// turns off, so only from outside) and from a read or a change of the terminal made in
// the background.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kSignalLimit = NSIG;  // signal numbers are below this
// The exit status a shell shows for a process ended by a signal, less the signal's
// number; used where the signal, raised again, did not end the process.
constexpr int kEndedBySignalStatus = 128;
// After Ctrl-C, what comes in is discarded until the input has been quiet this long,
// and for at most the second figure: a paste larger than the terminal's own buffer
// comes in as the tool reads it, so that one flush alone would leave its tail to the
// shell.
constexpr int kQuietAfterInterruptMs = 200;
constexpr int kLongestDiscardMs = 2000;

// Written before the flags that tell a signal handler to use them.
TerminalSettings g_saved{};
TerminalSettings g_raw_settings{};
int g_terminal = -1;
int g_flags_terminal = -1;
// Raw mode is wanted (from EnterRawMode to LeaveRawMode), and the terminal has it now.
volatile sig_atomic_t g_wanted = 0;
volatile sig_atomic_t g_raw = 0;
// The keyboard flags are wanted for the edit, and the terminal has them now.
volatile sig_atomic_t g_flags_wanted = 0;
volatile sig_atomic_t g_flags_pushed = 0;
// Another program may have moved the cursor (the tool was stopped and continued), or
// the terminal may have moved its text (it was resized).
volatile sig_atomic_t g_cursor_moved = 0;
volatile sig_atomic_t g_resized = 0;    // of those, a resize (SIGWINCH)
volatile sig_atomic_t g_continued = 0;  // of those, a stop or a continue

int g_depth = 0;
IMGDIR_LARGE_OBJECT struct sigaction g_previous[kSignalLimit];
bool g_handled[kSignalLimit] = {};

// Whether the terminal is the tool's to change: its process group is the terminal's
// foreground group, or the terminal is not the one whose jobs the shell controls.
// Another program in the foreground owns the terminal, its settings and what was typed
// to it; a signal handler, with every signal blocked, could change them all the same.
bool OwnsTerminal() {
  return InForeground(g_terminal);
}

// Waits until the tool's process group is the terminal's foreground group, as a program
// that reads the terminal waits: a read from the background stops the group with
// SIGTTIN, and is made again once the group is continued, in the foreground or not. A
// read of no bytes meets the same job control and takes no byte. False when the
// terminal gives an error instead: SIGTTIN ignored or blocked, or an orphaned process
// group.
bool AwaitForeground(int fd) {
  char none[1];
  for (;;) {
    if (read(fd, none, 0) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Ends the process as `signal_number` does by default: stopping it, for a stop signal,
// which then returns here once the process is continued.
void ActAsDefault(int signal_number) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

// Puts back the saved settings; with `discard_input`, what was typed and not yet read
// goes first, as a terminal's own interrupt key discards it, so that it does not reach
// the shell as commands. Only while the tool owns the terminal: otherwise whoever owns
// it keeps it as it is.
void Restore(bool discard_input) {
  if ((g_flags_pushed == 0 && g_raw == 0) || !OwnsTerminal()) return;
  // Whole, once: a signal that came in the middle (SIGTERM just after Ctrl-C) would
  // find the work marked done and end the process before it was.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  if (g_flags_pushed != 0) {
    g_flags_pushed = 0;
    // One small write: a terminal takes it whole or not at all.
    [[maybe_unused]] const ssize_t n =
        write(g_flags_terminal, kPopKeyboardFlags.data(), kPopKeyboardFlags.size());
  }
  if (g_raw != 0) {
    g_raw = 0;
    if (discard_input) tcflush(g_terminal, TCIFLUSH);
    // At once: what was written before has been processed already, and a terminal
    // that no longer reads must not hold the process here.
    while (!ApplySettings(g_terminal, g_saved) && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Raw mode (and the keyboard flags) back where the edit wants them, once the tool owns
// the terminal again; whoever had it meanwhile may have put settings of its own on it.
void Reapply() {
  if (g_wanted == 0 || !OwnsTerminal()) return;
  const int saved_errno = errno;
  if (ApplySettings(g_terminal, g_raw_settings)) g_raw = 1;
  if (g_flags_wanted != 0 && g_flags_pushed == 0) {
    g_flags_pushed = 1;
    [[maybe_unused]] const ssize_t n =
        write(g_flags_terminal, kPushKeyboardFlags.data(), kPushKeyboardFlags.size());
  }
  errno = saved_errno;
}

// A signal's action before the tool's handler was set: the handler acts for the
// signals it took over from their default action only.
bool HadDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// A signal that had an action of its own (ignored when the tool started, or a handler)
// keeps it: the tool's handler, set in the same call that reads that action, puts it
// back at once, and a signal that comes in between is treated as it would have been.
// True when the signal was passed on.
bool PassedOn(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[signal_number];
  if (HadDefault(previous)) return false;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  }
  return true;
}

// The handler never returns: the process ends here, the terminal restored.
void OnEndingSignal(int signal_number, siginfo_t* info, void* context) {
  if (PassedOn(signal_number, info, context)) return;
  EndAsSignalled(signal_number);
}

void OnStopSignal(int signal_number, siginfo_t* info, void* context);

// Back from a stop (SIGSTOP, then fg): the edit goes on in raw mode. Only while the
// tool is in the foreground: continued in the background, it leaves the terminal to
// the shell, and the next fg continues it again.
void OnContinue(int signal_number, siginfo_t* info, void* context) {
  if (PassedOn(signal_number, info, context)) return;
  g_continued = 1;
  g_cursor_moved = 1;
  Reapply();
}

void OnResize(int signal_number, siginfo_t* info, void* context) {
  if (PassedOn(signal_number, info, context)) return;
  g_resized = 1;
  g_cursor_moved = 1;
}

using Handler = void (*)(int, siginfo_t*, void*);

// Sets `handler` for `signal_number` where it has its default action; true when it was
// set. One call sets it and reads what there was into `previous`, before any handler
// can run; a signal that was ignored when the tool started stays ignored, and one that
// has a handler keeps it.
bool TakeOver(int signal_number, Handler handler, int flags, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = flags | SA_SIGINFO;
  sigfillset(&action.sa_mask);  // one handler at a time
  if (sigaction(signal_number, &action, &previous) != 0) {
    previous = {};
    previous.sa_handler = SIG_IGN;  // nothing was set: nothing to pass on, nothing to put back
    return false;
  }
  if (HadDefault(previous)) return true;
  sigaction(signal_number, &previous, nullptr);
  return false;
}

void TakeOverSignal(int signal_number, Handler handler, int flags) {
  if (signal_number <= 0 || signal_number >= kSignalLimit) return;
  // The actions the tool set itself at start-up need no second look.
  if (SetAtStartUp(signal_number)) return;
  g_handled[signal_number] = TakeOver(signal_number, handler, flags, g_previous[signal_number]);
}

// A stop from outside (kill -TSTP, or a read or a change of the terminal from the
// background): the terminal goes back as it was before the process stops, as after
// the edit, and raw mode comes back once it is continued in the foreground. Typed keys
// stay for the edit.
void OnStopSignal(int signal_number, siginfo_t* info, void* context) {
  if (PassedOn(signal_number, info, context)) return;
  // In the midst of the input's read of what it counted: the stop comes once it is done.
  if (signal_number == SIGTSTP && PutOffStop()) return;
  const int saved_errno = errno;
  // The suspend key's stop (SIGTSTP; the other two come from the background, where the
  // terminal is not the tool's): an answer on its way would come while the settings
  // are put back, to be echoed and read by whoever has the terminal meanwhile.
  if (signal_number == SIGTSTP && g_raw != 0 && OwnsTerminal()) TakeAnswerBeforeStop(g_terminal);
  Restore(false);
  ActAsDefault(signal_number);
  // Continued (or never stopped: an orphaned process group ignores stop signals).
  struct sigaction action {};
  action.sa_sigaction = &OnStopSignal;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigfillset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  g_continued = 1;
  g_cursor_moved = 1;
  Reapply();
  errno = saved_errno;
}

}  // namespace

bool EnterRawMode(int fd) {
  if (g_depth > 0) {
    ++g_depth;
    return true;
  }
  // The settings are read once the terminal is the tool's: whoever had it until then
  // may have changed them. (On a descriptor that is no terminal, the read of no bytes
  // returns at once, and the read of the settings refuses it.)
  TerminalSettings settings{};
  if (!AwaitForeground(fd) || !ReadSettings(fd, settings)) return false;
  g_saved = settings;
  g_terminal = fd;
  g_raw_settings = RawSettings(settings);

  // The handlers first: from the moment the settings change, any way out restores them.
  for (const int signal_number : kEndingSignals) TakeOverSignal(signal_number, &OnEndingSignal, 0);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    TakeOverSignal(signal_number, &OnEndingSignal, 0);
  }
  for (const int signal_number : kStopSignals) {
    TakeOverSignal(signal_number, &OnStopSignal, SA_RESTART);
  }
  TakeOverSignal(SIGCONT, &OnContinue, SA_RESTART);
  TakeOverSignal(SIGWINCH, &OnResize, SA_RESTART);

  g_wanted = 1;
  g_raw = 1;
  if (!ApplySettings(fd, g_raw_settings)) {
    g_depth = 1;
    LeaveRawMode();
    return false;
  }
  g_depth = 1;
  return true;
}

void LeaveRawMode() {
  if (g_depth == 0 || --g_depth > 0) return;
  g_wanted = 0;    // first: a SIGCONT from now on leaves the terminal as it is
  Restore(false);  // what was typed after the line stays for whoever reads next
  for (int signal_number = 1; signal_number < kSignalLimit; ++signal_number) {
    if (g_handled[signal_number]) sigaction(signal_number, &g_previous[signal_number], nullptr);
    g_handled[signal_number] = false;
  }
}

bool InForeground(int fd) {
  const int saved_errno = errno;
  const pid_t foreground = tcgetpgrp(fd);
  const bool in_foreground = foreground >= 0 ? foreground == getpgrp() : errno == ENOTTY;
  errno = saved_errno;
  return in_foreground;
}

void NoteKeyboardFlagsPushed(int fd, bool pushed) {
  g_flags_terminal = fd;
  g_flags_pushed = pushed ? 1 : 0;
  g_flags_wanted = pushed ? 1 : 0;
}

bool TakeCursorMoved(bool& resized, bool& continued) {
  resized = false;
  continued = false;
  if (g_cursor_moved == 0) return false;
  g_cursor_moved = 0;
  resized = g_resized != 0;
  g_resized = 0;
  continued = g_continued != 0;
  g_continued = 0;
  return true;
}

void RestoreTerminal() {
  g_wanted = 0;
  Restore(true);
}

void EndAsSignalled(int signal_number) {
  RestoreTerminal();
  ActAsDefault(signal_number);
  // Not ended by the signal after all: it ends all the same.
  _exit(kEndedBySignalStatus + signal_number);
}

namespace {

// Reads and drops what comes in until the terminal has been quiet for
// kQuietAfterInterruptMs, or kLongestDiscardMs have passed; only in raw mode (nothing
// echoes meanwhile) and while the terminal is the tool's.
void DiscardUntilQuiet() {
  if (g_raw == 0 || !OwnsTerminal()) return;
  const long long deadline = MonotonicMs() + kLongestDiscardMs;
  char dropped[4096];
  for (;;) {
    const long long left = deadline - MonotonicMs();
    if (left <= 0) return;
    pollfd input{g_terminal, POLLIN, 0};
    const int ready =
        poll(&input, 1, static_cast<int>(std::min<long long>(left, kQuietAfterInterruptMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) return;  // quiet, or gone
    const ssize_t n = read(g_terminal, dropped, sizeof dropped);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

void EndAsInterrupted() {
  DiscardUntilQuiet();
  EndAsSignalled(SIGINT);
}

}  // namespace imgdir::platform::posix
