#include "runtime/error_stop.hpp"

#include <string_view>

#include "runtime/arguments.hpp"
#include "runtime/invariant.hpp"
#include "runtime/io_result.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/text_file.hpp"

namespace imgdir::runtime {

StopRecord g_stop;
std::int32_t g_exit_status = 0;

namespace {

std::uintptr_t g_outermost_frame = 0;
bool g_exiting = false;

std::uintptr_t ReadStackWord(std::uintptr_t address) {
  // Frame records are found by address: the walk's guard has checked this one.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return *reinterpret_cast<const volatile std::uintptr_t*>(address);
}

// One report line: a text, then optionally a location in eight upper-case digits.
void WriteLocation(std::uintptr_t location) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const auto value =
      static_cast<std::uint32_t>(location - platform::InstalledPlatform().CodeBase());
  char text[8];
  for (int k = 7; k >= 0; --k) text[7 - k] = kDigits[(value >> (4 * k)) & 0xFU];
  WriteText(g_raw_output, std::string_view(text, sizeof text));
}

void WriteDecimal(std::uint32_t value) {
  char text[10];
  std::size_t n = sizeof text;
  do {
    text[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WriteText(g_raw_output, std::string_view(text + n, sizeof text - n));
}

void WriteReport() {
  WriteText(g_raw_output, "Runtime error ");
  WriteDecimal(g_stop.code);
  WriteText(g_raw_output, " at $");
  WriteLocation(g_stop.location);
  EndLine(g_raw_output);
  WriteText(g_raw_output, "  $");
  WriteLocation(g_stop.location);
  EndLine(g_raw_output);

  std::uintptr_t lines[kMaxFrameLines];
  const std::size_t count = WalkBackTrace(g_stop.frame, g_outermost_frame, lines, &ReadStackWord);
  IMGDIR_ASSERT(count <= kMaxFrameLines);
  for (std::size_t k = 0; k < count; ++k) {
    WriteText(g_raw_output, "  $");
    WriteLocation(lines[k]);
    EndLine(g_raw_output);
  }
  EndLine(g_raw_output);
}

}  // namespace

void ResetStop() {
  g_stop = StopRecord{};
  g_exit_status = 0;
  g_exiting = false;
}

void MarkOutermostFrame(std::uintptr_t frame) {
  g_outermost_frame = frame;
}
std::uintptr_t OutermostFrame() {
  return g_outermost_frame;
}

std::size_t WalkBackTrace(std::uintptr_t error_frame, std::uintptr_t outermost,
                          std::uintptr_t (&lines)[kMaxFrameLines], FrameReader read) {
  constexpr std::uintptr_t kWord = sizeof(std::uintptr_t);
  std::size_t count = 0;
  std::uintptr_t previous = error_frame - 1;
  std::uintptr_t current = error_frame;
  while (current > previous) {
    // The guard: a frame record that does not lie on the stack between the error
    // frame and start-up's frame is not read; the back-trace ends there.
    if (current < error_frame || current > outermost || current % kWord != 0) break;
    const std::uintptr_t caller = read(current);
    const std::uintptr_t location = read(current + kWord);
    if (location == 0) break;
    IMGDIR_ASSERT(count < kMaxFrameLines);
    lines[count] = location;
    if (caller == 0 || caller == outermost) return count + 1;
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
      return exception_code >= 0xC0000000U ? rte::kOtherException : rte::kNotAnException;
  }
}

void ErrorStop(std::uint16_t code, std::uintptr_t location, std::uintptr_t frame) {
  g_stop.code = code;
  g_stop.location = location;
  g_stop.frame = frame;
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
  if (frame < fault.stack || frame > g_outermost_frame) frame = 0;
  g_io_result = 0;
  ErrorStop(RunTimeErrorForException(fault.exception_code), fault.location, frame);
}

void TakeExitPath() {
  g_exiting = true;
  if (g_stop.location != 0) {
    WriteWholeLinesAtStop();
    EndPromptRow();
    WriteReport();
  }
  FlushStandardOutputs();
  ReleaseArgumentList();
  platform::InstalledPlatform().RemoveFaultFilter();
  platform::InstalledPlatform().ExitProcess(static_cast<std::uint32_t>(g_exit_status));
  __builtin_unreachable();  // the platform's exit does not return
}

}  // namespace imgdir::runtime
