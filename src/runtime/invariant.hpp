// Invariants stated in the code. IMGDIR_ASSERT(condition) states what holds at that
// point whatever the input; a condition found false ends the process at once with the
// condition and its place on standard error (abort), before anything works on the
// broken state. Checked in Debug builds and wherever IMGDIR_CHECK_INVARIANTS is defined
// (the sanitizer and fuzz builds); in a Release build the condition is compiled but
// never run, and costs nothing.
#pragma once

namespace imgdir::runtime {

[[noreturn]] void InvariantFailed(const char* condition, const char* file, int line);

}  // namespace imgdir::runtime

#if defined(IMGDIR_CHECK_INVARIANTS) || !defined(NDEBUG)
#define IMGDIR_ASSERT(condition)      \
  ((condition) ? static_cast<void>(0) \
               : ::imgdir::runtime::InvariantFailed(#condition, __FILE__, __LINE__))
#else
#define IMGDIR_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
