// The two ways back agree: on a real chain of calls, the unwinder's walk from the error
// location gives the same frame lines as the walk along the frame records, so that a
// build for a processor without a known record layout reports what the others do. (Linux
// builds: the unwinder is the ELF tool chain's, libgcc's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/error_stop.hpp"
#include "runtime/unwound_trace.hpp"

namespace imgdir::runtime {
namespace {

struct Ways {
  std::vector<std::uintptr_t> records;
  std::vector<std::uintptr_t> unwound;
  std::vector<std::uintptr_t> expected;  // the return locations, innermost first
};

Ways g_ways;
std::uintptr_t g_outermost_record = 0;
std::uintptr_t g_outermost_canonical = 0;
int g_depth_left = 0;

std::uintptr_t ReadStack(std::uintptr_t address) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a frame record found by address
  return *reinterpret_cast<const volatile std::uintptr_t*>(address);
}

// Takes both ways back from its caller, as an error stop does from the routine that
// called the I/O check: the error location is its own return location.
[[gnu::noinline]] void Stop() {
  IMGDIR_FRAME_RECORD();
  const std::uintptr_t location = IMGDIR_RETURN_LOCATION();
  std::uintptr_t lines[kMaxFrameLines];
  if (kFrameRecords) {
    const std::size_t n =
        WalkBackTrace(IMGDIR_CALLER_FRAME(), g_outermost_record, lines, &ReadStack);
    g_ways.records.assign(lines, lines + n);
  }
  const std::size_t n = WalkUnwound(location, g_outermost_canonical, lines);
  g_ways.unwound.assign(lines, lines + n);
}

// A chain of `g_depth_left` calls of itself, Stop at its end; each records where its
// call returns to.
[[gnu::noinline]] void Nest() {
  IMGDIR_FRAME_RECORD();
  if (g_depth_left > 0) {
    --g_depth_left;
    Nest();
  } else {
    Stop();
  }
  g_ways.expected.push_back(IMGDIR_RETURN_LOCATION());
}

// The outermost routine, as start-up's: both ways back end at its frame.
[[gnu::noinline]] void Outermost() {
  IMGDIR_FRAME_RECORD();
  g_outermost_record = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  g_outermost_canonical = IMGDIR_CANONICAL_FRAME();
  Nest();
  g_outermost_record = 0;
}

TEST(BackTrace, TheUnwinderAndTheFrameRecordsAgree) {
  for (const int depth : {0, 3, 12}) {
    g_ways = Ways{};
    g_depth_left = depth;
    Outermost();
    // The innermost Nest called Stop: that return location is the error location. The
    // lines are where each Nest returns to, from the innermost out to Outermost, nine
    // at most.
    ASSERT_EQ(g_ways.expected.size(), static_cast<std::size_t>(depth) + 1);
    std::vector<std::uintptr_t> expected = g_ways.expected;
    expected.resize(std::min(expected.size(), kMaxFrameLines));
    EXPECT_EQ(g_ways.unwound, expected) << depth;
    if (kFrameRecords) {
      EXPECT_EQ(g_ways.records, expected) << depth;
    }
  }
}

}  // namespace
}  // namespace imgdir::runtime
