#include "platform/posix/terminal_guard.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/terminal_kitty.hpp"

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
constexpr int kSignalLimit = NSIG;  // signal numbers are below this
// The exit status a shell shows for a process ended by a signal, less the signal's
// number; used where the signal, raised again, did not end the process.
constexpr int kEndedBySignalStatus = 128;

// Written before the flags that tell a signal handler to use them.
termios g_saved{};
termios g_raw_settings{};
int g_terminal = -1;
int g_flags_terminal = -1;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_flags_pushed = 0;

int g_depth = 0;
struct sigaction g_previous[kSignalLimit];
bool g_handled[kSignalLimit] = {};
struct sigaction g_previous_stop {};
bool g_stop_ignored = false;
struct sigaction g_previous_continue {};
bool g_continue_handled = false;

void EndBySignal(int signal_number) {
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

// The handler never returns: the process ends here, the terminal restored.
void OnEndingSignal(int signal_number) {
  RestoreTerminal();
  EndBySignal(signal_number);
  // Not ended by the signal after all: it ends all the same.
  _exit(kEndedBySignalStatus + signal_number);
}

// Back from a stop (SIGSTOP, then fg): the shell had the terminal meanwhile and put
// its own settings on it; the edit goes on in raw mode. Only while the tool is in the
// foreground: continued in the background, it leaves the terminal to the shell, and
// the next fg continues it again.
void OnContinue(int /*signal_number*/) {
  const int saved_errno = errno;
  if (g_raw != 0 && tcgetpgrp(g_terminal) == getpgrp()) {
    tcsetattr(g_terminal, TCSANOW, &g_raw_settings);
  }
  errno = saved_errno;
}

// Sets `handler` for `signal_number` where it still has its default action; true when
// it was set, with what there was in `previous`.
bool TakeOver(int signal_number, void (*handler)(int), int flags, struct sigaction& previous) {
  if (sigaction(signal_number, nullptr, &previous) != 0) return false;
  // A signal that was ignored when the tool started stays ignored, and one that has a
  // handler keeps it.
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);  // one handler at a time
  return sigaction(signal_number, &action, nullptr) == 0;
}

void TakeOverEnding(int signal_number) {
  if (signal_number <= 0 || signal_number >= kSignalLimit) return;
  g_handled[signal_number] = TakeOver(signal_number, &OnEndingSignal, 0, g_previous[signal_number]);
}

// Puts back the saved settings; with `discard_input`, what was typed and not yet read
// goes first, as a terminal's own interrupt key discards it, so that it does not reach
// the shell as commands.
void Restore(bool discard_input) {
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
    while (tcsetattr(g_terminal, TCSANOW, &g_saved) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace

bool EnterRawMode(int fd) {
  if (g_depth > 0) {
    ++g_depth;
    return true;
  }
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  g_saved = settings;
  g_terminal = fd;

  settings.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  g_raw_settings = settings;

  // The handlers first: from the moment the settings change, any way out restores them.
  for (const int signal_number : kEndingSignals) TakeOverEnding(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    TakeOverEnding(signal_number);
  }
  g_continue_handled = TakeOver(SIGCONT, &OnContinue, SA_RESTART, g_previous_continue);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  g_stop_ignored = sigaction(SIGTSTP, &ignore, &g_previous_stop) == 0;

  g_raw = 1;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    g_depth = 1;
    LeaveRawMode();
    return false;
  }
  g_depth = 1;
  return true;
}

void LeaveRawMode() {
  if (g_depth == 0 || --g_depth > 0) return;
  Restore(false);  // what was typed after the line stays for whoever reads next
  for (int signal_number = 1; signal_number < kSignalLimit; ++signal_number) {
    if (g_handled[signal_number]) sigaction(signal_number, &g_previous[signal_number], nullptr);
    g_handled[signal_number] = false;
  }
  if (g_continue_handled) sigaction(SIGCONT, &g_previous_continue, nullptr);
  g_continue_handled = false;
  if (g_stop_ignored) sigaction(SIGTSTP, &g_previous_stop, nullptr);
  g_stop_ignored = false;
}

void NoteKeyboardFlagsPushed(int fd, bool pushed) {
  g_flags_terminal = fd;
  g_flags_pushed = pushed ? 1 : 0;
}

void RestoreTerminal() {
  Restore(true);
}

void EndAsInterrupted() {
  RestoreTerminal();
  EndBySignal(SIGINT);
  _exit(kEndedBySignalStatus + SIGINT);
}

}  // namespace imgdir::platform::posix
