// The terminal port's queries: a question sent with a cursor position request, whose
// answer tells that the terminal has answered, or ignored, the question; and the keys
// typed while an answer was awaited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console_port.hpp"
#include "platform/posix/terminal_input.hpp"
#include "platform/posix/terminal_output.hpp"

namespace imgdir::platform::posix {

// What came back for one query.
struct QueryAnswer {
  bool asked = false;                  // the question was sent
  std::optional<std::uint32_t> flags;  // a keyboard flags answer (kitty) before the report
  std::optional<CellPos> cursor;       // the cursor report, 0-based, within the screen
};

class TerminalQuery {
 public:
  // Sends `query` (may be empty) and a cursor position request, and waits for the
  // cursor report, for 2 s in all; the terminal must be in raw mode. Keys typed
  // meanwhile are kept for the editor (TakeTypedAhead). A report tells `out` where the
  // cursor stands. Nothing is asked (and the answer is empty) when typed keys wait
  // already, in the queue or the terminal's (the wait would take keys typed after the
  // line, which belong to whoever reads the terminal next), when another process group
  // has the terminal in its foreground (the answer would go to that program), or when
  // the terminal did not answer before. `in_foreground`: raw mode began just now, and
  // its start waited until the tool's process group was in the foreground; the
  // foreground is then not looked up again.
  // The wait also ends at a typed Enter: what is typed after the line is left in the
  // terminal for whoever reads it next, and the answer stays outstanding. It ends too
  // once the queue of typed keys is full: the rest is left in the terminal for the
  // editor, the answer outstanding.
  QueryAnswer Ask(TerminalOutput& out, TerminalInput& in, std::string_view query,
                  bool in_foreground);

  // Before the terminal is given back: each answer still outstanding is awaited until
  // 4 s after the last question, and taken, so that it never reaches whoever reads the
  // terminal next; one that waits already right behind the line's Enter (which ended
  // the wait for it) is taken at once. Nothing is read after those 4 s, nor when what
  // comes first is fewer bytes than an answer has (a typed key) or more (a paste): the
  // keys typed after the line come before the answer, which then reaches the next
  // reader after them. Between the two (5 to 16 bytes at once, within the 4 s) the first
  // is read to tell: a key's, it is lost.
  void TakeLateAnswer(TerminalInput& in) const;

  // The oldest key typed while an answer was awaited; false when none waits.
  bool TakeTypedAhead(KeyEvent& key);
  bool HasTypedAhead() const { return queued_ > 0; }
  // The interrupt key (Ctrl-C) came while an answer was awaited: the wait ended there,
  // and the keys before it count for nothing.
  bool Interrupted() const { return interrupted_; }

 private:
  void Keep(const KeyEvent& key);
  static bool EndsLine(const KeyEvent& key);

  static constexpr std::size_t kQueueSize = 512;  // a pasted line, twice over

  bool interrupted_ = false;
  bool silent_ = false;          // a question went unanswered: none is asked again
  bool ended_at_enter_ = false;  // the last wait for an answer ended at a typed Enter
  long long asked_at_ = 0;       // when the last question was sent (MonotonicMs)
  KeyEvent queue_[kQueueSize];
  std::size_t queued_ = 0;
};

}  // namespace imgdir::platform::posix
