// The error tables, the back-trace's stop rules and the stops themselves.
#include "runtime/error_stop.hpp"

#include <gtest/gtest.h>

#include <map>

#include "runtime/io_result.hpp"
#include "support/exception_rows.hpp"
#include "support/run_harness.hpp"

namespace imgdir::runtime {
namespace {

using testing::ReportLines;
using testing::RunOnFake;

// The numbers are what users see as exit statuses and look up in the README: a name
// that comes to stand for another number changes what the tool tells them.
TEST(ErrorTables, TheNumbersOfTheToolsOwnStayPut) {
  const std::pair<std::uint16_t, std::uint16_t> named[] = {
      {rte::kFileAccessDenied, 5},    {rte::kShortRead, 100},
      {rte::kShortWrite, 101},        {rte::kDeviceErrorOffset, 131},
      {rte::kUnnamedFailure, 0xFFFF}, {rte::kDivideByZero, 200},
      {rte::kRangeCheck, 201},        {rte::kStackOverflow, 202},
      {rte::kOutOfMemory, 203},       {rte::kFloatOverflow, 205},
      {rte::kFloatUnderflow, 206},    {rte::kInvalidFloat, 207},
      {rte::kOverflow, 215},          {rte::kAccessViolation, 216},
      {rte::kOtherException, 217},    {rte::kPrivilegedInstruction, 218},
      {rte::kNotAnException, 255},
  };
  for (const auto& [name, number] : named) EXPECT_EQ(name, number);
}

TEST(ErrorTables, WindowsErrorToIoResult) {
  const std::pair<std::uint32_t, std::uint16_t> rows[] = {
      {2, 2},    {3, 3},   {5, 5},     {18, 18},     {19, 150},         {21, 152},
      {31, 162}, {32, 5},  {33, 33},   {109, 109},   {112, 101},        {123, 123},
      {145, 5},  {183, 5}, {184, 184}, {1224, 1224}, {0x12345, 0x2345}, {0xFFFF0005U, 5},
  };
  for (const auto& [code, result] : rows) EXPECT_EQ(IoResultForWindowsError(code), result) << code;
}

TEST(ErrorTables, ExceptionCodeToRunTimeError) {
  for (const auto& [code, error] : testing::kExceptionRows) {
    EXPECT_EQ(RunTimeErrorForException(code), error) << code;
  }
  // Codes the table does not name.
  const std::pair<std::uint32_t, std::uint16_t> others[] = {
      {0xC0000000U, rte::kOtherException},
      {0xFFFFFFFFU, rte::kOtherException},
      {platform::exc::kDatatypeMisalignment, rte::kNotAnException},
      {0xBFFFFFFFU, rte::kNotAnException},
      {0, rte::kNotAnException},
  };
  for (const auto& [code, error] : others) EXPECT_EQ(RunTimeErrorForException(code), error) << code;
}

// A made-up stack: frame records at word addresses, each {caller frame, return location}
// where the build's frame records keep them.
std::map<std::uintptr_t, std::uintptr_t> g_stack;
std::uintptr_t ReadMadeUp(std::uintptr_t address) {
  return g_stack.at(address);
}

void Frame(std::uintptr_t at, std::uintptr_t caller, std::uintptr_t location) {
  g_stack[FrameWord(at, kFrameCallerWord)] = caller;
  g_stack[FrameWord(at, kFrameReturnWord)] = location;
}

std::vector<std::uintptr_t> Walk(std::uintptr_t from, std::uintptr_t outermost) {
  std::uintptr_t lines[kMaxFrameLines];
  const std::size_t n = WalkBackTrace(from, outermost, lines, &ReadMadeUp);
  return {lines, lines + n};
}

TEST(BackTrace, StopRules) {
  const std::uintptr_t top = 0x10000;  // start-up's frame
  g_stack.clear();
  // A chain of 20 frames below start-up's, 0x100 apart.
  for (std::uintptr_t k = 0; k < 20; ++k)
    Frame(0x1000 + 0x100 * k, 0x1000 + 0x100 * (k + 1), 0x500 + k);
  Frame(0x1000 + 0x100 * 20, top, 0x999);

  EXPECT_EQ(Walk(0x1000 + 0x100 * 20, top), std::vector<std::uintptr_t>{0x999});  // one line
  EXPECT_EQ(Walk(0x1000 + 0x100 * 18, top), (std::vector<std::uintptr_t>{0x512, 0x513, 0x999}));
  const auto nine = Walk(0x1000, top);
  ASSERT_EQ(nine.size(), 9U);  // never more than nine lines
  EXPECT_EQ(nine.front(), 0x500U);
  EXPECT_EQ(nine.back(), 0x508U);

  Frame(0x2000, 0, 0x777);  // a caller frame of 0 ends the chain after its line
  EXPECT_EQ(Walk(0x2000, top), std::vector<std::uintptr_t>{0x777});
  Frame(0x2100, 0x2200, 0);  // a return location of 0 ends it before
  EXPECT_EQ(Walk(0x2100, top), std::vector<std::uintptr_t>{});
  Frame(0x3000, 0x2F00, 0x31);  // a caller below the current frame: a broken chain
  EXPECT_EQ(Walk(0x3000, top), std::vector<std::uintptr_t>{0x31});
  Frame(0x3100, 0x3100, 0x32);  // a frame that is its own caller
  EXPECT_EQ(Walk(0x3100, top), std::vector<std::uintptr_t>{0x32});
  Frame(0x4000, 0x20000, 0x41);  // a caller beyond start-up's frame is not read
  EXPECT_EQ(Walk(0x4000, top), std::vector<std::uintptr_t>{0x41});
  Frame(0x4100, 0x4203, 0x42);  // nor a misaligned one
  EXPECT_EQ(Walk(0x4100, top), std::vector<std::uintptr_t>{0x42});
  EXPECT_EQ(Walk(0, top), std::vector<std::uintptr_t>{});        // no frame at all
  EXPECT_EQ(Walk(0x20000, top), std::vector<std::uintptr_t>{});  // outside the stack
  EXPECT_EQ(Walk(0x1000, 0), std::vector<std::uintptr_t>{});     // start-up never marked
}

void CallsOverflowStop() {
  OverflowStop();
}

TEST(Stops, OverflowStopReportsFromItsCaller) {
  platform::FakePlatform fake;
  const auto run = RunOnFake(fake, {}, &CallsOverflowStop);
  EXPECT_EQ(run.status, 215U);
  const auto lines = ReportLines(run.output);
  ASSERT_EQ(lines.size(), 4U) << run.output;
  EXPECT_NE(testing::ReportLocation(lines[0], rte::kOverflow), "") << lines[0];
}

platform::FakePlatform* g_fake = nullptr;

void Faults() {
  platform::Fault fault;
  fault.exception_code = platform::exc::kIntegerDivideByZero;
  fault.location = 0x12345678;
  fault.frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  fault.stack = fault.frame - 64;
  g_fake->RaiseFault(fault);
}

void FaultsWithBrokenFrame() {
  platform::Fault fault;
  fault.exception_code = 0x40000015;  // not an error code: 255
  fault.location = 0xCAFEF00D;
  fault.frame = 0x8;  // not on the stack
  fault.stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 64;
  g_fake->RaiseFault(fault);
}

TEST(Stops, FaultReportsTheFaultingInstruction) {
  platform::FakePlatform fake;
  g_fake = &fake;
  auto run = RunOnFake(fake, {}, &Faults);
  EXPECT_EQ(run.status, 200U);
  auto lines = ReportLines(run.output);
  ASSERT_EQ(lines.size(), 4U) << run.output;
  EXPECT_EQ(lines[0], "Runtime error 200 at $12345678");
  EXPECT_EQ(lines[1], "  $12345678");

  platform::FakePlatform broken;
  g_fake = &broken;
  run = RunOnFake(broken, {}, &FaultsWithBrokenFrame);
  EXPECT_EQ(run.status, 255U);
  lines = ReportLines(run.output);
  ASSERT_EQ(lines.size(), 3U) << run.output;  // no frame line at all
  EXPECT_EQ(lines[0], "Runtime error 255 at $CAFEF00D");
  EXPECT_EQ(lines[2], "");
  EXPECT_FALSE(broken.filter_installed);  // the exit path removed the filter
}

}  // namespace
}  // namespace imgdir::runtime
