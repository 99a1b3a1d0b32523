#include "platform/posix/terminal_kitty.hpp"

#include "platform/posix/terminal_guard.hpp"

namespace imgdir::platform::posix {

namespace {

// The kitty flag for key releases: while it is pushed, an edit ends only after them.
constexpr std::uint32_t kFlagEventTypes = 2;

}  // namespace

std::string_view KittyKeyboard::Question() const {
  return support_ == Support::Unknown ? kQueryKeyboardFlags : std::string_view{};
}

void KittyKeyboard::Learn(const QueryAnswer& answer) {
  if (support_ != Support::Unknown || !answer.asked) return;
  // A terminal that knows the protocol answers the flags query before the cursor; one
  // that answered nothing at all is not asked again.
  support_ = answer.flags ? Support::Present : Support::Absent;
}

void KittyKeyboard::Push(TerminalOutput& out, TerminalInput& in, TerminalQuery& query) {
  if (support_ == Support::Unknown) Learn(query.Ask(out, in, kQueryKeyboardFlags, false));
  // Keys typed before the edit began wait in the query's queue, which may be full, or
  // in the terminal's: the wait for the flags' answer would take keys typed after
  // them. The edit then takes the keys in their usual forms.
  if (support_ != Support::Present || query.HasTypedAhead() || in.Pending()) return;
  out.Append(kPushKeyboardFlags);
  NoteKeyboardFlagsPushed(out.Descriptor(), true);
  pushed_ = true;
  // Which flags took: a terminal ignores those it does not know.
  active_flags_ = query.Ask(out, in, kQueryKeyboardFlags, false).flags.value_or(0);
}

bool KittyKeyboard::ReportsReleases() const {
  return (active_flags_ & kFlagEventTypes) != 0;
}

void KittyKeyboard::Pop(TerminalOutput& out) {
  if (!pushed_) return;
  out.Append(kPopKeyboardFlags);
  out.Flush();
  NoteKeyboardFlagsPushed(out.Descriptor(), false);
  pushed_ = false;
}

}  // namespace imgdir::platform::posix
