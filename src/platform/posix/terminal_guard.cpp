#include "platform/posix/terminal_guard.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace imgdir::platform::posix {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr char kPopKeyboardFlags[] = "\x1b[<u";

// Written before the flags that tell a signal handler to use them.
termios g_saved{};
int g_terminal = -1;
int g_flags_terminal = -1;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_flags_pushed = 0;

int g_depth = 0;
struct sigaction g_previous[kSignalCount];
bool g_handled[kSignalCount] = {};
struct sigaction g_previous_stop {};
bool g_stop_ignored = false;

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
  _exit(128 + signal_number);  // not ended by the signal after all: end all the same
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

  // The handlers first: from the moment the settings change, any way out restores them.
  for (int k = 0; k < kSignalCount; ++k) {
    g_handled[k] = false;
    if (sigaction(kEndingSignals[k], nullptr, &g_previous[k]) != 0) continue;
    // A signal that was ignored when the tool started stays ignored.
    if (g_previous[k].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    sigfillset(&action.sa_mask);  // one handler at a time
    g_handled[k] = sigaction(kEndingSignals[k], &action, nullptr) == 0;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  g_stop_ignored = sigaction(SIGTSTP, &ignore, &g_previous_stop) == 0;

  settings.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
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
  RestoreTerminal();
  for (int k = 0; k < kSignalCount; ++k) {
    if (g_handled[k]) sigaction(kEndingSignals[k], &g_previous[k], nullptr);
    g_handled[k] = false;
  }
  if (g_stop_ignored) sigaction(SIGTSTP, &g_previous_stop, nullptr);
  g_stop_ignored = false;
}

void NoteKeyboardFlagsPushed(int fd, bool pushed) {
  g_flags_terminal = fd;
  g_flags_pushed = pushed ? 1 : 0;
}

void RestoreTerminal() {
  if (g_flags_pushed != 0) {
    g_flags_pushed = 0;
    // One small write: a terminal takes it whole or not at all.
    [[maybe_unused]] const ssize_t n =
        write(g_flags_terminal, kPopKeyboardFlags, sizeof kPopKeyboardFlags - 1);
  }
  if (g_raw != 0) {
    g_raw = 0;
    // At once: what was written before has been processed already, and a terminal
    // that no longer reads must not hold the process here.
    while (tcsetattr(g_terminal, TCSANOW, &g_saved) != 0 && errno == EINTR) {
    }
  }
}

void EndAsInterrupted() {
  RestoreTerminal();
  EndBySignal(SIGINT);
  _exit(128 + SIGINT);
}

}  // namespace imgdir::platform::posix
