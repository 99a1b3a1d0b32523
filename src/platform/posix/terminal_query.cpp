#include "platform/posix/terminal_query.hpp"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/terminal_guard.hpp"
#include "platform/posix/terminal_stop_wait.hpp"

namespace imgdir::platform::posix {

namespace {

// How long the terminal may take to answer a query before it counts as one that
// never will: one deadline for the whole wait, whatever comes meanwhile.
constexpr int kAnswerTimeoutMs = 2000;
// How long after a question its answer may still come once the line is finished: the
// terminal is given back only after it, or after this. An answer later still reaches
// whoever reads the terminal next.
constexpr int kLateAnswerMs = 4000;
// The cursor position request (DSR); the answer is CSI row ; column R. It follows
// every query, so that its answer also tells that the terminal has answered, or
// ignored, what came before it.
constexpr std::string_view kQueryCursor = "\x1b[6n";

// A reported row or column (1-based) as a 0-based one within `count`.
std::uint32_t Within(std::uint32_t reported, std::uint32_t count) {
  return std::min(std::max<std::uint32_t>(reported, 1), count) - 1;
}

}  // namespace

QueryAnswer TerminalQuery::Ask(TerminalOutput& out, TerminalInput& in, std::string_view query,
                               bool in_foreground) {
  QueryAnswer answer;
  if (silent_ || queued_ > 0 || in.Pending() || !(in_foreground || InForeground(in.Descriptor())))
    return answer;
  answer.asked = true;
  // Awaited before the question goes out: a stop from then on takes the answer first,
  // if it comes in time (TakeAnswerBeforeStop). A stop that came between the question
  // and the count let the terminal echo the answer during the stop.
  asked_at_ = MonotonicMs();
  NoteAnswerDeadline(asked_at_ + kLateAnswerMs);
  in.AwaitAnswer();
  out.Append(query);
  out.Append(kQueryCursor);
  out.Flush();
  const long long deadline = asked_at_ + kAnswerTimeoutMs;
  bool keys_ended_wait = false;
  ended_at_enter_ = false;
  for (;;) {
    const long long left = deadline - MonotonicMs();
    DecodedInput item;
    if (left <= 0 || !in.NextItem(item, static_cast<int>(left), true)) break;
    if (item.kind == InputKind::Key && IsInterrupt(item.key)) {
      // Acts at once, whatever came before it: the wait ends here.
      interrupted_ = true;
      break;
    }
    if (item.kind == InputKind::Key) {
      Keep(item.key);
      // What comes after the line belongs to whoever reads the terminal next; the
      // answer, if it comes, is taken once the line is finished (TakeLateAnswer).
      if (EndsLine(item.key)) {
        keys_ended_wait = true;
        ended_at_enter_ = true;
        break;
      }
      // The queue is full: the rest stays in the terminal, where the editor reads it
      // in turn (a key taken and dropped here could be the line's Enter, and the keys
      // after it, the next reader's, would be read as the line's). The answer, if it
      // comes, is taken among them.
      if (queued_ == kQueueSize) {
        keys_ended_wait = true;
        break;
      }
    } else if (item.kind == InputKind::KeyboardFlags) {
      answer.flags = item.flags;
    } else if (item.kind == InputKind::CursorReport && in.AnswerOutstanding()) {
      // The answer to an earlier question, which the terminal gives first: this one's
      // is still to come.
      continue;
    } else if (item.kind == InputKind::CursorReport) {
      answer.cursor = CellPos{Within(item.column, out.Columns()), Within(item.row, out.Rows())};
      out.CursorAt(*answer.cursor);
      break;
    }
  }
  // Interrupted, the run ends; otherwise no report means no answer to come.
  if (!answer.cursor && !interrupted_ && !keys_ended_wait) silent_ = true;
  return answer;
}

void TerminalQuery::TakeLateAnswer(TerminalInput& in) const {
  // What waits already came after the line's Enter. Where the Enter ended the wait
  // for the answer, it came right behind it: an answer, when it is as long as one;
  // otherwise, or with more bytes, keys typed after the line, and the answer, if any,
  // comes after them. Nothing is read once the answer's time is over: what comes then
  // is a key, whatever came before.
  const long long deadline = asked_at_ + kLateAnswerMs;
  const std::size_t waiting = in.Waiting();
  if (waiting > 0 && (!ended_at_enter_ || waiting < kShortestAnswer || waiting > kLongestAnswer)) {
    return;
  }
  bool first = waiting > 0;
  while (in.AnswerOutstanding()) {
    const long long left = deadline - MonotonicMs();
    if (left <= 0) return;
    if (!first) {
      pollfd readable{in.Descriptor(), POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (readable.revents & POLLIN) == 0) return;
    }
    first = false;
    // An answer comes in one piece: once its pieces have had the time to come in
    // together, fewer bytes are a key typed after the line, and more bytes than an
    // answer has are keys (a paste) that came before it; both belong to whoever reads
    // the terminal next.
    poll(nullptr, 0, kAnswerPiecesMs);
    const std::size_t come = in.Waiting();
    if (come < kShortestAnswer || come > kLongestAnswer) return;
    DecodedInput item;
    const long long patience = std::max<long long>(left, kAnswerPiecesMs);
    if (!in.NextItem(item, static_cast<int>(patience), true)) return;
    // A key came before the answer: the wait ends at it.
    if (item.kind == InputKind::Key) return;
  }
}

bool TerminalQuery::EndsLine(const KeyEvent& key) {
  return key.down && key.character == '\r' && (key.control_state & keystate::kLeftAlt) == 0;
}

bool TerminalQuery::TakeTypedAhead(KeyEvent& key) {
  if (queued_ == 0) return false;
  key = queue_[0];
  std::copy(queue_ + 1, queue_ + queued_, queue_);
  --queued_;
  return true;
}

void TerminalQuery::Keep(const KeyEvent& key) {
  if (queued_ < kQueueSize) queue_[queued_++] = key;
}

}  // namespace imgdir::platform::posix
