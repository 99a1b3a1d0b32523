// The pending I/O result and the I/O check that follows every file and console step.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

namespace imgdir::runtime {

// I/O results that arise inside the file operations themselves.
inline constexpr std::uint16_t kShortRead = 100;
inline constexpr std::uint16_t kShortWrite = 101;

// 0 while nothing has failed. While it is not 0, text and file operations do nothing.
extern std::uint16_t g_io_result;

// The platform failure behind the pending result: its raw code and call, for diagnosis.
extern platform::Failure g_last_failure;

// The I/O result that a Windows error code gives.
[[nodiscard]] std::uint16_t IoResultForWindowsError(std::uint32_t code);

// Records a failed platform call as the pending I/O result.
void SetIoResult(const platform::Failure& failure);

// Records an I/O result that no platform code stands behind (100, 101).
void SetIoResult(std::uint16_t result);

// Returns when no I/O result is pending; otherwise stops the run with it, at the
// location just after this call in the calling routine.
void IoCheck();

}  // namespace imgdir::runtime
