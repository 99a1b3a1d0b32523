// The pending I/O result and the I/O check that follows every file and console step.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"
#include "runtime/run_time_errors.hpp"

namespace imgdir::runtime {

// NOLINTBEGIN(bugprone-dynamic-static-initializers): declarations only; clang-tidy 14
// takes an extern declaration in a header for a definition initialized at run time.
// 0 while nothing has failed. While it is not 0, text and file operations do nothing.
extern std::uint16_t g_io_result;

// The platform failure behind the last I/O result set: the Windows code, the system's
// own code and the call that gave it, as errno stands beside a C library's result.
// The result alone merges causes (every failed write is a short write); this tells them apart
// in a debugger, and the tests pin each platform call's failures by it. Empty (code 0)
// when no platform call failed behind the result (a short read or write).
extern platform::Failure g_last_failure;
// NOLINTEND(bugprone-dynamic-static-initializers)

// The I/O result that a Windows error code gives.
[[nodiscard]] std::uint16_t IoResultForWindowsError(std::uint32_t code);

// Records a failed platform call as the pending I/O result.
IMGDIR_OFF_RUN_PATH void SetIoResult(const platform::Failure& failure);

// Records an I/O result of the file operations' own (a short read or write), with the platform
// failure that led to it, if any.
IMGDIR_OFF_RUN_PATH void SetIoResult(std::uint16_t result, const platform::Failure& cause = {});

// Returns when no I/O result is pending; otherwise stops the run with it, at the
// location just after this call in the calling routine.
void IoCheck();

}  // namespace imgdir::runtime
