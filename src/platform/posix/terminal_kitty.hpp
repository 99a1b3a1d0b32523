// The kitty keyboard protocol on the terminal: whether the terminal knows it (asked
// once, at the first edit), and its flags pushed for each line edit and popped after.
// The sequences have their one home here; the terminal guard pops the flags too when
// the run ends while they are pushed.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/posix/terminal_input.hpp"
#include "platform/posix/terminal_output.hpp"
#include "platform/posix/terminal_query.hpp"

namespace imgdir::platform::posix {

// CSI ? u: the flags query; the answer is CSI ? flags u, and a terminal without the
// protocol gives none.
inline constexpr std::string_view kQueryKeyboardFlags = "\x1b[?u";
// CSI > 31 u: pushes the flags for a line edit: every key as an escape code (1 + 8),
// with its release (2), its shifted key (4) and its text (16).
inline constexpr std::string_view kPushKeyboardFlags = "\x1b[>31u";
// CSI < u: pops them.
inline constexpr std::string_view kPopKeyboardFlags = "\x1b[<u";

class KittyKeyboard {
 public:
  // The question to ask with a cursor query while it is not known whether the terminal
  // knows the protocol (empty once it is), and what the answer told.
  std::string_view Question() const;
  void Learn(const QueryAnswer& answer);
  // At the start of an edit, in raw mode: asks whether the terminal knows the protocol
  // (unless that is known), and where it does, pushes the flags; not while keys typed
  // ahead wait in `query`.
  void Push(TerminalOutput& out, TerminalInput& in, TerminalQuery& query);
  bool Pushed() const { return pushed_; }
  // Whether the pushed flags that took include key releases.
  bool ReportsReleases() const;
  // At the end of an edit: pops the pushed flags.
  void Pop(TerminalOutput& out);

 private:
  enum class Support : std::uint8_t { Unknown, Absent, Present };

  Support support_ = Support::Unknown;
  bool pushed_ = false;
  std::uint32_t active_flags_ = 0;
};

}  // namespace imgdir::platform::posix
