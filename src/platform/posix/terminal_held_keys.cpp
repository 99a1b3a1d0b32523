#include "platform/posix/terminal_held_keys.hpp"

namespace imgdir::platform::posix {

namespace {

// How long the end of an edit waits for the keys still held to be released.
constexpr int kReleaseTimeoutMs = 1000;

}  // namespace

void HeldKeys::Track(const KeyEvent& key) {
  std::size_t k = 0;
  while (k < count_ &&
         !(held_[k].virtual_key == key.virtual_key && held_[k].scan_code == key.scan_code)) {
    ++k;
  }
  if (key.down) {
    if (k == count_ && count_ < kMaxHeld) held_[count_++] = key;
  } else if (k < count_) {
    held_[k] = held_[--count_];
  }
}

void HeldKeys::AwaitReleases(TerminalInput& in) {
  const long long deadline = MonotonicMs() + kReleaseTimeoutMs;
  while (count_ > 0) {
    const long long left = deadline - MonotonicMs();
    DecodedInput item;
    if (left <= 0 || !in.NextItem(item, static_cast<int>(left))) break;
    if (item.kind == InputKind::Key) Track(item.key);
  }
}

}  // namespace imgdir::platform::posix
