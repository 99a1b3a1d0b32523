#include "runtime/error_report.hpp"

#include <cstdint>
#include <string_view>

#include "runtime/error_stop.hpp"
#include "runtime/invariant.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/text_file.hpp"
#include "runtime/unwound_trace.hpp"

namespace imgdir::runtime {
namespace {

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

}  // namespace

void WriteErrorReport() {
  WriteText(g_raw_output, "Runtime error ");
  WriteDecimal(g_stop.code);
  WriteText(g_raw_output, " at $");
  WriteLocation(g_stop.location);
  EndLine(g_raw_output);
  WriteText(g_raw_output, "  $");
  WriteLocation(g_stop.location);
  EndLine(g_raw_output);

  std::uintptr_t lines[kMaxFrameLines];
  // The chain of frame records where their layout is known, else the unwinder's way
  // back from the error location.
  std::size_t count = 0;
  if constexpr (kFrameRecords) {
    count = WalkBackTrace(g_stop.frame, OutermostFrame(), lines, &ReadStackWord);
  } else {
    count = WalkUnwound(g_stop.location, OutermostFrame(), lines);
  }
  IMGDIR_ASSERT(count <= kMaxFrameLines);
  for (std::size_t k = 0; k < count; ++k) {
    WriteText(g_raw_output, "  $");
    WriteLocation(lines[k]);
    EndLine(g_raw_output);
  }
  EndLine(g_raw_output);
}

}  // namespace imgdir::runtime
