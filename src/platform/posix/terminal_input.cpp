#include "platform/posix/terminal_input.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "platform/posix/terminal_stop_wait.hpp"

namespace imgdir::platform::posix {

namespace {

// How long an Esc waits for the rest of a sequence before it counts as the Esc key.
constexpr int kEscapeTimeoutMs = 100;

}  // namespace

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool TerminalInput::Pending() const {
  int queued = 0;
  // A terminal that cannot say counts as one where nothing waits.
  return used_ > 0 || StopBytes() > 0 || (ioctl(in_, FIONREAD, &queued) == 0 && queued > 0);
}

std::size_t TerminalInput::Waiting() const {
  int queued = 0;
  if (ioctl(in_, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  return used_ + StopBytes() + static_cast<std::size_t>(queued);
}

void TerminalInput::AwaitAnswer() {
  ++answers_awaited_;
  NoteAnswersAwaited(answers_awaited_);
}

void TerminalInput::TakeAnswer() {
  if (answers_awaited_ > 0) --answers_awaited_;
  NoteAnswersAwaited(answers_awaited_);
}

bool TerminalInput::NextItem(DecodedInput& item, int timeout_ms, bool patient) {
  for (;;) {
    if (skipping_) SkipOverlongRest();
    if (used_ > 0) {
      const std::span<const std::uint8_t> bytes(buffer_, used_);
      item = DecodeInput(bytes, utf8_, false, AnswerOutstanding());
      if (item.kind == InputKind::Incomplete && used_ < sizeof buffer_ &&
          ReadByte(patient ? timeout_ms : kEscapeTimeoutMs) == Got::Byte) {
        continue;
      }
      // Complete, or nothing more came: what there is stands for itself.
      if (item.kind == InputKind::Incomplete)
        item = DecodeInput(bytes, utf8_, true, AnswerOutstanding());
      Consume(std::max<std::size_t>(item.length, 1));
      if (item.kind == InputKind::CursorReport) TakeAnswer();
      skipping_ = item.rest_follows;
      // The count held for this item's bytes only: what waits behind it may be taken by
      // another reader before the next one is read (while the tool is stopped).
      waiting_ = 0;
      return true;
    }
    if (ReadByte(timeout_ms) != Got::Byte) return false;
  }
}

// Drops the rest of an over-long sequence: its parameter and intermediate bytes, and
// the final byte that ends it (an over-long cursor report still answers the question).
// Over once another byte comes, or none within the Esc timeout.
void TerminalInput::SkipOverlongRest() {
  constexpr std::uint8_t kFirstFinal = 0x40;
  constexpr std::uint8_t kLastFinal = 0x7E;
  constexpr std::uint8_t kFirstInner = 0x20;  // intermediate and parameter bytes
  while (used_ > 0 || ReadByte(kEscapeTimeoutMs) == Got::Byte) {
    const std::uint8_t b = buffer_[0];
    if (b >= kFirstInner && b < kFirstFinal) {
      Consume(1);
      continue;
    }
    if (b >= kFirstFinal && b <= kLastFinal) {
      if (b == 'R') TakeAnswer();
      Consume(1);
    }
    break;
  }
  skipping_ = false;
}

// Reads one byte: bytes are taken one at a time, so that what is typed after the line
// stays for whoever reads the terminal next. `timeout_ms` < 0 waits forever. The rest of
// a sequence comes in one piece with its start: once a byte of it has been read, the
// terminal's queue is counted, and the bytes counted are read without a wait. Bytes
// that a stop took while it waited for an answer come first, as they came first.
TerminalInput::Got TerminalInput::ReadByte(int timeout_ms) {
  if (gone_) return Got::Gone;
  // One deadline: a signal (a resize, a stop and continue) ends the poll early, and the
  // poll again waits only for what is left.
  const long long deadline = timeout_ms < 0 ? 0 : MonotonicMs() + timeout_ms;
  bool readable = false;
  for (;;) {
    // From the look at what a stop took to the read of the last byte counted: a stop
    // meanwhile could take the bytes counted, and a read would wait for the next key.
    // Held over a whole answer's bytes, and let go before any wait for more.
    if (AnswerOutstanding()) HoldStops();
    std::uint8_t taken = 0;
    if (TakeStopByte(taken)) {
      buffer_[used_++] = taken;
      waiting_ = 0;  // counted before the stop took them: counted again
      return Got::Byte;
    }
    if (waiting_ == 0 && used_ > 0) {
      int queued = 0;
      if (ioctl(in_, FIONREAD, &queued) == 0 && queued > 0) {
        waiting_ = static_cast<unsigned>(queued);
      }
    }
    if (readable || waiting_ > 0) {
      const Got got = ReadOne();
      if (waiting_ == 0) ReleaseStops();
      return got;
    }
    ReleaseStops();
    pollfd input{in_, POLLIN, 0};
    const int ready = poll(&input, 1, timeout_ms);
    if (ready == 0) return Got::Timeout;
    // Readable, or an error that the read tells; a signal meanwhile only shortens the
    // wait still to come.
    readable = ready > 0 || errno != EINTR;
    if (!readable && timeout_ms >= 0) {
      timeout_ms = static_cast<int>(std::max(0LL, deadline - MonotonicMs()));
    }
  }
}

TerminalInput::Got TerminalInput::ReadOne() {
  for (;;) {
    const ssize_t n = read(in_, buffer_ + used_, 1);
    if (n == 1) {
      ++used_;
      if (waiting_ > 0) --waiting_;
      return Got::Byte;
    }
    if (n < 0 && errno == EINTR) continue;
    waiting_ = 0;
    if (n < 0 && errno == EAGAIN) return Got::Timeout;
    gone_ = true;  // end of input or an error: the terminal has hung up
    return Got::Gone;
  }
}

void TerminalInput::Consume(std::size_t length) {
  length = std::min(length, used_);
  std::memmove(buffer_, buffer_ + length, used_ - length);
  used_ -= length;
}

}  // namespace imgdir::platform::posix
