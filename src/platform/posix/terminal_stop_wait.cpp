#include "platform/posix/terminal_stop_wait.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/terminal_input.hpp"

namespace imgdir::platform::posix {

namespace {

// Room for the answer and the keys typed before it: a pasted line, twice over.
constexpr std::size_t kTakenSize = 512;

// The main flow writes the count and the deadline, and takes bytes, with SIGTSTP held
// off; the handler appends bytes. Both run on the one thread.
volatile sig_atomic_t g_answers_awaited = 0;
// The deadline in milliseconds after the first one noted (a whole number that the
// handler reads in one piece on every processor); the first is written before any
// answer is awaited, and never again.
long long g_answer_base = -1;
volatile sig_atomic_t g_answer_until = 0;
std::uint8_t g_taken[kTakenSize];
volatile sig_atomic_t g_taken_next = 0;  // the next byte for the input
volatile sig_atomic_t g_taken_end = 0;   // after the last byte taken

// Where a cursor report's bytes stand: CSI (ESC [, 0x9B, or C2 9B; or a lone [, as an
// answer that lost its Esc) then digits and semicolons, then R.
enum class Scan : std::uint8_t { Outside, AfterEsc, AfterC2, InReport };

Scan Step(Scan scan, std::uint8_t byte) {
  constexpr std::uint8_t kEsc = 0x1B;
  constexpr std::uint8_t kCsi8 = 0x9B;
  constexpr std::uint8_t kC2 = 0xC2;
  if (scan == Scan::AfterEsc && byte == '[') return Scan::InReport;
  if (scan == Scan::AfterC2 && byte == kCsi8) return Scan::InReport;
  if (scan == Scan::InReport && ((byte >= '0' && byte <= '9') || byte == ';')) {
    return Scan::InReport;
  }
  if (byte == kEsc) return Scan::AfterEsc;
  if (byte == kC2) return Scan::AfterC2;
  if (byte == kCsi8 || byte == '[') return Scan::InReport;
  return Scan::Outside;
}

// Holds SIGTSTP off; gives the mask to put back.
sigset_t HoldStop() {
  sigset_t stop;
  sigset_t previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, &previous);
  return previous;
}

void Release(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void NoteAnswersAwaited(int count) {
  g_answers_awaited = count;
}

void NoteAnswerDeadline(long long until_ms) {
  if (g_answer_base < 0) g_answer_base = until_ms;
  g_answer_until = static_cast<sig_atomic_t>(until_ms - g_answer_base);
}

void TakeAnswerBeforeStop(int fd) {
  int awaited = g_answers_awaited;
  Scan scan = Scan::Outside;
  bool after_line = false;  // a line's end came: what follows is an answer or a key
  while (awaited > 0 && g_taken_end < static_cast<sig_atomic_t>(kTakenSize)) {
    const long long left = g_answer_base + g_answer_until - MonotonicMs();
    if (left <= 0) return;
    pollfd input{fd, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) return;  // nothing came, or gone
    if (after_line && scan == Scan::Outside) {
      // After the line, as after the edit (TakeLateAnswer): an answer comes in one
      // piece; fewer bytes or more are keys typed after the line, the next reader's.
      poll(nullptr, 0, kAnswerPiecesMs);
      int queued = 0;
      if (ioctl(fd, FIONREAD, &queued) != 0 || queued < static_cast<int>(kShortestAnswer) ||
          queued > static_cast<int>(kLongestAnswer)) {
        return;
      }
    }
    std::uint8_t byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    g_taken[g_taken_end] = byte;
    g_taken_end = g_taken_end + 1;
    if (byte == '\r' || byte == '\n') {  // a line's end (Enter, in either form)
      after_line = true;
      scan = Scan::Outside;
      continue;
    }
    const Scan before = scan;
    scan = Step(scan, byte);
    if (before == Scan::InReport && byte == 'R') {
      --awaited;
    } else if (after_line && scan == Scan::Outside) {
      return;  // a key after the line: the wait ends at it
    }
  }
}

bool TakeStopByte(std::uint8_t& byte) {
  if (g_taken_next == g_taken_end) return false;
  const sigset_t previous = HoldStop();
  byte = g_taken[g_taken_next];
  g_taken_next = g_taken_next + 1;
  if (g_taken_next == g_taken_end) {
    g_taken_next = 0;
    g_taken_end = 0;
  }
  Release(previous);
  return true;
}

std::size_t StopBytes() {
  return static_cast<std::size_t>(g_taken_end - g_taken_next);
}

namespace {
// Set by the main flow from its count of the terminal's queue to its read of the last
// byte counted; a stop that comes meanwhile is put off until then (no system call
// either way, where a signal mask would cost two for each answer).
volatile sig_atomic_t g_input_reading = 0;
volatile sig_atomic_t g_stop_put_off = 0;
}  // namespace

void HoldStops() {
  g_input_reading = 1;
}

void ReleaseStops() {
  if (g_input_reading == 0) return;
  g_input_reading = 0;
  if (g_stop_put_off != 0) {
    g_stop_put_off = 0;
    raise(SIGTSTP);
  }
}

bool PutOffStop() {
  if (g_input_reading == 0) return false;
  g_stop_put_off = 1;
  return true;
}

}  // namespace imgdir::platform::posix
