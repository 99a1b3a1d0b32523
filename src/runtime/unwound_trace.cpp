#include "runtime/unwound_trace.hpp"

#include <unwind.h>

namespace imgdir::runtime {
namespace {

struct Walk {
  std::uintptr_t location;
  std::uintptr_t outermost;
  std::uintptr_t* lines;
  std::size_t count = 0;
  bool found = false;
};

// Called for each frame from the innermost out, with the location in that frame and, as
// libgcc's unwinder gives it there, the canonical frame address of the frame it has just
// left, the one inner to this: this frame's stack pointer at its call.
_Unwind_Reason_Code OnFrame(struct _Unwind_Context* context, void* argument) {
  auto& walk = *static_cast<Walk*>(argument);
  const auto at = static_cast<std::uintptr_t>(_Unwind_GetIP(context));
  if (at == 0) return _URC_END_OF_STACK;
  if (!walk.found) {
    // The frame that a signal interrupted is at its faulting instruction: the unwinder
    // may give a location a little inside it (MIPS: 2 bytes on, and without marking
    // the frame as a signal's), never beyond its first 4 bytes.
    walk.found = at - walk.location < 4;
    return _URC_NO_REASON;
  }
  // A frame whose stack begins at start-up's frame or beyond lies outside the run.
  const auto inner = static_cast<std::uintptr_t>(_Unwind_GetCFA(context));
  if (inner >= walk.outermost) return _URC_END_OF_STACK;
  walk.lines[walk.count++] = at;
  return walk.count == kMaxFrameLines ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

std::size_t WalkUnwound(std::uintptr_t location, std::uintptr_t outermost,
                        std::uintptr_t (&lines)[kMaxFrameLines]) {
  Walk walk{.location = location, .outermost = outermost, .lines = lines};
  if (location == 0 || outermost == 0) return 0;
  _Unwind_Backtrace(&OnFrame, &walk);
  return walk.count;
}

}  // namespace imgdir::runtime
