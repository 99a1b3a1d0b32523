#include "platform/posix/terminal_query.hpp"

#include <algorithm>

#include "platform/posix/terminal_guard.hpp"

namespace imgdir::platform::posix {

namespace {

// How long the terminal may take to answer a query before it counts as one that
// never will: one deadline for the whole wait, whatever comes meanwhile.
constexpr int kAnswerTimeoutMs = 2000;
// The cursor position request (DSR); the answer is CSI row ; column R. It follows
// every query, so that its answer also tells that the terminal has answered, or
// ignored, what came before it.
constexpr std::string_view kQueryCursor = "\x1b[6n";

// A reported row or column (1-based) as a 0-based one within `count`.
std::uint32_t Within(std::uint32_t reported, std::uint32_t count) {
  return std::min(std::max<std::uint32_t>(reported, 1), count) - 1;
}

}  // namespace

QueryAnswer TerminalQuery::Ask(TerminalOutput& out, TerminalInput& in, std::string_view query) {
  QueryAnswer answer;
  if (silent_ || queued_ > 0 || in.Pending() || !InForeground(in.Descriptor())) return answer;
  answer.asked = true;
  out.Append(query);
  out.Append(kQueryCursor);
  out.Flush();
  const long long deadline = MonotonicMs() + kAnswerTimeoutMs;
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
    } else if (item.kind == InputKind::KeyboardFlags) {
      answer.flags = item.flags;
    } else if (item.kind == InputKind::CursorReport) {
      answer.cursor = CellPos{Within(item.column, out.Columns()), Within(item.row, out.Rows())};
      out.CursorAt(*answer.cursor);
      break;
    }
  }
  // Interrupted, the run ends; otherwise no report means no answer to come.
  if (!answer.cursor && !interrupted_) silent_ = true;
  return answer;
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
