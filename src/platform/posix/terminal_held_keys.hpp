// The keys held down while the kitty keyboard flags are pushed, so that the end of an
// edit can wait for their releases: a release that came after the flags were popped
// would reach whatever reads the terminal next as an escape sequence.
#pragma once

#include <cstddef>

#include "platform/console_port.hpp"
#include "platform/posix/terminal_input.hpp"

namespace imgdir::platform::posix {

class HeldKeys {
 public:
  void Clear() { count_ = 0; }
  // Notes a key going down or coming up.
  void Track(const KeyEvent& key);
  // Reads the terminal until every held key is released, for a second at most.
  void AwaitReleases(TerminalInput& in);

 private:
  static constexpr std::size_t kMaxHeld = 16;

  KeyEvent held_[kMaxHeld];
  std::size_t count_ = 0;
};

}  // namespace imgdir::platform::posix
