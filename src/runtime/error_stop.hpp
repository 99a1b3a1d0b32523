// The single failure path: the error stop, the exit path and the run-time error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/platform.hpp"
#include "runtime/frame_record.hpp"
#include "runtime/run_time_errors.hpp"

// The return location of the routine these are used in (the instruction after its
// call), and the frame of the routine that called it. Both need frame pointers.
#define IMGDIR_RETURN_LOCATION() \
  (reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0))))
#define IMGDIR_CALLER_FRAME()          \
  (static_cast<const std::uintptr_t*>( \
      __builtin_frame_address(0))[::imgdir::runtime::kFrameCallerWord])

// Used first in a routine whose frame a stop may start its back-trace from: taking the
// frame's address makes the compiler keep the frame pointer at the routine's frame
// record even where the platform's own layout would put it elsewhere (x86-64 Windows).
#define IMGDIR_FRAME_RECORD() asm volatile("" : : "r"(__builtin_frame_address(0)))

namespace imgdir::runtime {

inline constexpr std::size_t kMaxFrameLines = 9;

// Written only by the error stop; a non-zero location means a run-time error is pending.
struct StopRecord {
  std::uint16_t code = 0;
  std::uintptr_t location = 0;
  std::uintptr_t frame = 0;
};
// NOLINTBEGIN(bugprone-dynamic-static-initializers): declarations only; clang-tidy 14
// takes an extern declaration in a header for a definition initialized at run time.
extern StopRecord g_stop;
extern std::int32_t g_exit_status;
// NOLINTEND(bugprone-dynamic-static-initializers)

// Clears the stop record and the exit status (start-up).
void ResetStop();

// Records the run-time error and leaves through the exit path.
IMGDIR_OFF_RUN_PATH [[noreturn]] void ErrorStop(std::uint16_t code, std::uintptr_t location,
                                                std::uintptr_t frame);

// Stops with the overflow error (rte::kOverflow) at the location just after its call.
[[noreturn]] void OverflowStop();

// One step of the exit path. The error stop is called from everywhere, so it calls
// nothing above it: start-up hands it the steps (the report, the flushes, the release of
// the argument list) in the order they run.
struct ExitStep {
  enum class When : std::uint8_t {
    Always,
    AtStop,  // only when a run-time error is pending: the report and what goes before it
  };
  void (*run)();
  When when;
};
// `steps` must outlive the process's run; without any, the exit path only ends it.
void SetExitSteps(std::span<const ExitStep> steps);

// Runs the exit steps in order, removes the fault filter and ends the process with the
// exit status.
[[noreturn]] void TakeExitPath();

// The run-time error code that a Windows exception code gives.
[[nodiscard]] std::uint16_t RunTimeErrorForException(std::uint32_t exception_code);

// The fault filter: turns a processor fault into a run-time error.
IMGDIR_OFF_RUN_PATH [[noreturn]] void StopOnFault(const platform::Fault& fault);

// Start-up marks its own frame before it calls the catalogue run; the back-trace treats
// that frame as the end of the chain and reads nothing above it.
void MarkOutermostFrame(std::uintptr_t frame);
[[nodiscard]] std::uintptr_t OutermostFrame();

// Reads one word of a frame record; the real stack, or a made-up one in tests.
using FrameReader = std::uintptr_t (*)(std::uintptr_t address);

// Follows the chain of frame records from `error_frame` and fills `lines` with the
// return locations to report; gives their number (0 to 9). Only the records of frames
// between `error_frame` and `outermost` are read, so a broken chain cannot fault.
std::size_t WalkBackTrace(std::uintptr_t error_frame, std::uintptr_t outermost,
                          std::uintptr_t (&lines)[kMaxFrameLines], FrameReader read);

}  // namespace imgdir::runtime
