/*
 * Records a run-time error and ends the process through a single exit path. ErrorStop fills g_stop
 * and the exit status, then TakeExitPath runs the steps that start-up registered through
 * SetExitSteps. The steps marked AtStop run only while g_stop.location is non-zero. StopOnFault
 * maps a processor fault onto the same stop. WalkBackTrace reads frame records only between the
 * error frame and the outermost frame that start-up marked.
 */
#include "runtime/error_stop.hpp"

#include "platform/run_path.hpp"
#include "runtime/invariant.hpp"
#include "runtime/io_result.hpp"

namespace imgdir::runtime {

StopRecord g_stop;
std::int32_t g_exit_status = 0;

namespace {

std::uintptr_t g_outermost_frame = 0;
// Set once the exit path starts, so a fault raised by an exit step ends the process at once
// instead of stopping a second time.
bool g_exiting = false;
std::span<const ExitStep> g_exit_steps;

}  // namespace

IMGDIR_RUN_PATH void ResetStop() {
  g_stop = StopRecord{};
  g_exit_status = 0;
  g_exiting = false;
}

IMGDIR_RUN_PATH void SetExitSteps(std::span<const ExitStep> steps) {
  g_exit_steps = steps;
}

IMGDIR_RUN_PATH void MarkOutermostFrame(std::uintptr_t frame) {
  g_outermost_frame = frame;
}
std::uintptr_t OutermostFrame() {
  return g_outermost_frame;
}

std::size_t WalkBackTrace(std::uintptr_t error_frame, std::uintptr_t outermost,
                          std::uintptr_t (&lines)[kMaxFrameLines], FrameReader read) {
  constexpr std::uintptr_t kWord = sizeof(std::uintptr_t);
  std::size_t count = 0;
  // Starts one below the error frame so the first pass enters the loop. After that, each frame
  // must lie strictly above the one before it, so a chain that loops back ends the walk.
  std::uintptr_t previous = error_frame - 1;
  std::uintptr_t current = error_frame;
  while (current > previous) {
    // The guard: a frame record that does not lie on the stack between the error
    // frame and start-up's frame is not read; the back-trace ends there.
    if (current < error_frame || current > outermost || current % kWord != 0) break;
    const std::uintptr_t caller = read(FrameWord(current, kFrameCallerWord));
    std::uintptr_t record = current;
    if constexpr (kFrameReturnInCaller) {
      // The return location is in the caller's record, read under the same guard.
      if (caller <= current || caller > outermost || caller % kWord != 0) break;
      record = caller;
    }
    const std::uintptr_t location = read(FrameWord(record, kFrameReturnWord));
    if (location == 0) break;
    IMGDIR_ASSERT(count < kMaxFrameLines);
    lines[count] = location;
    // The chain ends here, and this last location still counts. For example, when the third record
    // reaches the outermost frame, the call returns 3.
    if (caller == 0 || caller == outermost) return count + 1;
    // Nine locations fill `lines`, and the walk stops even if the chain goes on.
    if (++count >= kMaxFrameLines) break;
    previous = current;
    current = caller;
  }
  return count;
}

std::uint16_t RunTimeErrorForException(std::uint32_t exception_code) {
  namespace ex = platform::exc;
  switch (exception_code) {
    case ex::kAccessViolation:
    case ex::kIllegalInstruction:
      return rte::kAccessViolation;
    case ex::kArrayBoundsExceeded:
      return rte::kRangeCheck;
    case ex::kFloatDivideByZero:
    case ex::kIntegerDivideByZero:
      return rte::kDivideByZero;
    case ex::kStackOverflow:
      return rte::kStackOverflow;
    case ex::kFloatOverflow:
      return rte::kFloatOverflow;
    case ex::kFloatDenormalOperand:
    case ex::kFloatUnderflow:
      return rte::kFloatUnderflow;
    case ex::kFloatInexactResult:
    case ex::kFloatInvalidOperation:
    case ex::kFloatStackCheck:
      return rte::kInvalidFloat;
    case ex::kIntegerOverflow:
      return rte::kOverflow;
    case ex::kPrivilegedInstruction:
      return rte::kPrivilegedInstruction;
    default:
      // For example, an unlisted 0xC0000001 gives kOtherException (217), and 0x80000001 gives
      // kNotAnException (255).
      return exception_code >= 0xC0000000U ? rte::kOtherException : rte::kNotAnException;
  }
}

void ErrorStop(std::uint16_t code, std::uintptr_t location, std::uintptr_t frame) {
  g_stop.code = code;
  g_stop.location = location;
  g_stop.frame = frame;
  // The process exits with the error code itself, for example 215 after OverflowStop.
  g_exit_status = code;
  TakeExitPath();
}

[[gnu::noinline]] void OverflowStop() {
  ErrorStop(rte::kOverflow, IMGDIR_RETURN_LOCATION(), IMGDIR_CALLER_FRAME());
}

void StopOnFault(const platform::Fault& fault) {
  if (g_exiting) {
    // A fault on the way out: the first run-time error stands.
    platform::InstalledPlatform().ExitProcess(static_cast<std::uint32_t>(g_exit_status));
  }
  // Only a frame on the tool's own stack can start a back-trace.
  std::uintptr_t frame = fault.frame;
  // This is also 0 when no outermost frame is marked, because any frame then lies above 0.
  if (frame < fault.stack || frame > g_outermost_frame) frame = 0;
  // Cleared because text operations do nothing while a result is pending. With it cleared, the
  // exit steps can still write the report and flush.
  g_io_result = 0;
  ErrorStop(RunTimeErrorForException(fault.exception_code), fault.location, frame);
}

IMGDIR_RUN_PATH void TakeExitPath() {
  // Set before any step runs, so that StopOnFault sees a fault inside a step.
  g_exiting = true;
  // On a normal end the location is 0, so only the Always steps run: the flushes and the release.
  const bool stopped = g_stop.location != 0;
  for (const ExitStep& step : g_exit_steps) {
    if (stopped || step.when == ExitStep::When::Always) step.run();
  }
  platform::InstalledPlatform().RemoveFaultFilter();
  platform::InstalledPlatform().ExitProcess(static_cast<std::uint32_t>(g_exit_status));
  __builtin_unreachable();  // the platform's exit does not return
}

}  // namespace imgdir::runtime
