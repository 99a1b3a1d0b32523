// The back-trace taken from the unwinder (libgcc's _Unwind_Backtrace over the unwind
// tables), for processors whose frame record has no layout the tool knows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/error_stop.hpp"

namespace imgdir::runtime {

// The canonical frame address of the routine this is used in: the stack pointer at its
// call, which the unwinder gives for each frame. Start-up marks its frame by it where
// the unwinder walks the back-trace.
#define IMGDIR_CANONICAL_FRAME() (reinterpret_cast<std::uintptr_t>(__builtin_dwarf_cfa()))

// Unwinds the stack from the caller of this routine outwards, finds the frame that is
// at `location` (the error location: a return location, or a faulting instruction in
// the frame that a signal interrupted), and fills `lines` with the locations of the
// frames beyond it: the return locations, up to and including the frame whose
// canonical frame address is `outermost` (start-up's), nine at most. Gives their
// number; 0 when no frame is at `location`.
std::size_t WalkUnwound(std::uintptr_t location, std::uintptr_t outermost,
                        std::uintptr_t (&lines)[kMaxFrameLines]);

}  // namespace imgdir::runtime
