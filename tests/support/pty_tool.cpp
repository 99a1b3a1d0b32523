#include "support/pty_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/process.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {

namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string SettingsOf(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return "";
  // The fields a program sets; the speeds and the padding say nothing here.
  std::string bytes;
  for (const tcflag_t flag :
       {settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag}) {
    bytes += std::to_string(flag) + ":";
  }
  bytes.append(reinterpret_cast<const char*>(settings.c_cc), sizeof settings.c_cc);
  return bytes;
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The tool's process group, for the shell's handler to pass signals on to.
volatile sig_atomic_t g_job = 0;

void PassOn(int signal_number) {
  if (g_job > 0) kill(-static_cast<pid_t>(g_job), signal_number);
}

// The shell of a PtyTool with job control, in the child that leads the session (only
// system calls): passes its signals on to the tool's group, and continues the tool
// kStoppedMs after each stop, the terminal its own meanwhile; ends as the tool ends.
[[noreturn]] void ActAsShell(pid_t tool) {
  g_job = tool;
  struct sigaction pass {};
  pass.sa_handler = &PassOn;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGTSTP, SIGCONT, SIGWINCH, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    sigaction(signal_number, &pass, nullptr);
  for (;;) {
    int status = 0;
    if (waitpid(tool, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (!WIFSTOPPED(status)) _exit(StatusOf(status));
    tcsetpgrp(STDIN_FILENO, getpgrp());
    timespec pause{0, PtyTool::kStoppedMs * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    tcsetpgrp(STDIN_FILENO, tool);
    kill(-tool, SIGCONT);
  }
}

// In the child, on the terminal: with job control, the shell's part (and the tool's
// start in the foreground, made by both, as a shell does, whichever runs first).
int UnderShell() {
  signal(SIGTTOU, SIG_IGN);  // the shell sets the foreground from the background
  const pid_t tool = fork();
  if (tool < 0) return 125;
  if (tool == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    return 0;
  }
  setpgid(tool, tool);
  tcsetpgrp(STDIN_FILENO, tool);
  ActAsShell(tool);
}

}  // namespace

PtyTool::PtyTool(const std::string& folder, bool kitty, std::string_view typed_before,
                 unsigned columns, unsigned rows, const char* lang, bool job_control)
    : kitty_(kitty), screen_(columns, rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
  // Read before the tool runs, which may change them at once.
  settings_at_start_ = SettingsOf(slave);
  // Into the terminal's queue (a few lines: the queue takes them whole).
  if (!typed_before.empty() && write(master, typed_before.data(), typed_before.size()) !=
                                   static_cast<ssize_t>(typed_before.size())) {
    close(master);
    close(slave);
    return;
  }
  if (!typed_before.empty()) {
    // The terminal echoes them (the shell's program has not turned echo off): on the
    // screen above where the tool begins.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char echo[4096];
    for (pollfd readable{master, POLLIN, 0}; poll(&readable, 1, 50) > 0;) {
      const ssize_t n = read(master, echo, sizeof echo);
      if (n <= 0) break;
      screen_.Feed({echo, static_cast<std::size_t>(n)});
    }
    screen_.Mark();
  }
  const pid_t pid = testing::StartProcess({
      .command = ToolCommand(),
      .folder = folder,
      .set_environment = {kitty ? "TERM=xterm-kitty" : "TERM=xterm", std::string("LANG=") + lang},
      .unset_environment = {"LC_ALL", "LC_CTYPE"},
      .default_signals = {SIGINT, SIGTERM},
      .in_child =
          [master, slave, job_control] {
            close(master);
            // Its own session, the terminal its own.
            if (login_tty(slave) != 0) return 125;
            return job_control ? UnderShell() : 0;
          },
  });
  // Held open here too, so that the settings can be read after the tool has gone.
  master_ = master;
  slave_ = slave;
  if (pid < 0) return;
  pid_ = pid;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyTool::~PtyTool() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

int PtyTool::UnreadInput() const {
  int count = -1;
  ioctl(slave_, FIONREAD, &count);
  return count;
}

std::string PtyTool::TakeUnreadInput(int settle_ms) const {
  poll(nullptr, 0, settle_ms);
  termios canonical{};
  if (tcgetattr(slave_, &canonical) != 0) return "?";
  // Without line editing every byte waiting is readable at once, lines whole or not.
  termios whole = canonical;
  whole.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  whole.c_cc[VMIN] = 0;
  whole.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &whole);
  std::string unread;
  char buffer[4096];
  for (ssize_t n = 0; (n = read(slave_, buffer, sizeof buffer)) > 0;) unread.append(buffer, n);
  tcsetattr(slave_, TCSANOW, &canonical);
  return unread;
}

void PtyTool::Reply(std::string_view bytes, long long asked_ms) {
  if (truly_ && (delay_ms_ > 0 || !due_.empty())) {
    // In order: after those that wait, however late this one.
    const long long from = asked_ms >= 0 ? asked_ms : NowMs();
    const long long at =
        std::max({from + delay_ms_, NowMs(), due_.empty() ? 0 : due_.back().at_ms});
    due_.push_back({at, std::string(bytes)});
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd writable{master_, POLLOUT, 0};
      poll(&writable, 1, 10);
    }
  }
}

// Answers the queries in what the tool wrote, in order, and keeps the flag stack; a
// cursor query waits, with all that follows it, until the test answers.
void PtyTool::AnswerWaiting() {
  for (;;) {
    const std::size_t esc = output_.find("\x1b[", scanned_);
    if (esc == std::string::npos) {
      scanned_ = output_.size();
      return;
    }
    std::size_t end = esc + 2;
    while (end < output_.size() && !(output_[end] >= 0x40 && output_[end] <= 0x7E)) ++end;
    if (end >= output_.size()) {
      scanned_ = esc;  // the rest has not come yet
      return;
    }
    const std::string body = output_.substr(esc + 2, end - esc - 1);
    if (body == "6n" && by_hand_ > 0) {
      --by_hand_;
      ++passed_;
    } else if (body == "6n") {
      if (!answering_) {
        scanned_ = esc;
        return;
      }
      Reply(truly_ ? ReportFor(passed_, form_) : reply_,
            passed_ < asked_ms_.size() ? asked_ms_[passed_] : -1);
      ++passed_;
    } else if (kitty_ && body == "?u") {
      Reply("\x1b[?" + std::to_string(flags_.empty() ? 0 : flags_.back()) + "u");
    } else if (kitty_ && body.size() >= 2 && body[0] == '>' && body.back() == 'u') {
      flags_.push_back(static_cast<unsigned>(std::atoi(body.c_str() + 1)));
    } else if (kitty_ && body == "<u") {
      if (!flags_.empty()) flags_.pop_back();
    }
    scanned_ = end + 1;
  }
}

void PtyTool::AnsweredByHand() {
  ++by_hand_;
  AnswerWaiting();
}

void PtyTool::Answer(std::string reply) {
  answering_ = true;
  truly_ = false;
  reply_ = std::move(reply);
  AnswerWaiting();
}

void PtyTool::AnswerTruly(ReportForm form, int delay_ms) {
  answering_ = true;
  truly_ = true;
  form_ = form;
  delay_ms_ = delay_ms;
  AnswerWaiting();
}

std::string PtyTool::ReportFor(std::size_t query, ReportForm form) const {
  const std::vector<std::string>& reports = screen_.Reports();
  const std::string where = query < reports.size() ? reports[query] : "1;1";
  switch (form) {
    case ReportForm::Csi8:
      return "\x9b" + where + "R";
    case ReportForm::Csi8Utf8:
      return "\xc2\x9b" + where + "R";
    case ReportForm::Csi7:
      break;
  }
  return "\x1b[" + where + "R";
}

std::string PtyTool::TrueReport(ReportForm form) const {
  return ReportFor(passed_, form);
}

void PtyTool::SendDue() {
  const long long now = NowMs();
  std::size_t sent = 0;
  while (sent < due_.size() && due_[sent].at_ms <= now) ++sent;
  if (sent == 0) return;
  const std::vector<Due> ready(due_.begin(), due_.begin() + static_cast<long>(sent));
  due_.erase(due_.begin(), due_.begin() + static_cast<long>(sent));
  const bool truly = truly_;
  truly_ = false;  // sent now, not delayed again
  for (const Due& answer : ready) Reply(answer.bytes);
  truly_ = truly;
}

void PtyTool::Resize(unsigned columns, unsigned rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
  screen_.Resize(columns, rows);
}

std::string PtyTool::NextReaderReads(int quiet_ms) {
  std::string got;
  char buffer[4096];
  // Line by line, as a shell's `read` or a canonical program takes them.
  for (pollfd readable{slave_, POLLIN, 0}; poll(&readable, 1, quiet_ms) > 0;) {
    const ssize_t n = read(slave_, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  // What waits without a line end: no canonical read returns it, yet it is there.
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) return got;
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  for (ssize_t n = 0; (n = read(slave_, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  tcsetattr(slave_, TCSANOW, &settings);
  return got;
}

// Reads what is there, waiting at most `timeout_ms` for the first byte; false when
// nothing came (or the terminal has no reader left).
bool PtyTool::ReadSome(int timeout_ms) {
  SendDue();
  if (!due_.empty()) {
    timeout_ms = static_cast<int>(
        std::max(0LL, std::min<long long>(timeout_ms, due_.front().at_ms - NowMs())));
  }
  pollfd readable{master_, POLLIN, 0};
  if (poll(&readable, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  // Counted as they come: the answers may wait.
  const std::size_t from = output_.size() >= 3 ? output_.size() - 3 : 0;
  output_.append(buffer, static_cast<std::size_t>(n));
  screen_.Feed({buffer, static_cast<std::size_t>(n)});
  for (std::size_t at = output_.find(kCursorQuery, from); at != std::string::npos;
       at = output_.find(kCursorQuery, at + 1)) {
    ++queries_;
    asked_ms_.push_back(NowMs());
  }
  AnswerWaiting();
  return true;
}

bool PtyTool::Pump(int timeout_ms, const std::function<bool()>& done) {
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    if (done && done()) return true;
    const long long left = deadline - NowMs();
    if (left <= 0) return !done;
    ReadSome(static_cast<int>(std::min<long long>(left, 20)));
  }
}

bool PtyTool::Type(std::string_view bytes, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (NowMs() > deadline) return false;
    ReadSome(5);  // the tool may wait for its output to be read before it reads on
  }
  return true;
}

int PtyTool::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const long long deadline = NowMs() + timeout_ms;
  while (status_ < 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = StatusOf(status);
      break;
    }
    if (NowMs() > deadline) return -1;
    ReadSome(10);
  }
  while (ReadSome(0)) {
  }
  return status_;
}

long long PtyTool::SinceLastQueryMs() const {
  return asked_ms_.empty() ? -1 : NowMs() - asked_ms_.back();
}

bool PtyTool::SettingsAsAtStart() const {
  return !settings_at_start_.empty() && SettingsOf(slave_) == settings_at_start_;
}

}  // namespace imgdir::e2e
