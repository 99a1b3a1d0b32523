#include "runtime/io_result.hpp"

#include "platform/run_path.hpp"
#include "runtime/error_stop.hpp"

namespace imgdir::runtime {

std::uint16_t g_io_result = 0;
platform::Failure g_last_failure;

std::uint16_t IoResultForWindowsError(std::uint32_t code) {
  namespace we = platform::winerr;
  if (code == 0) return 0;
  if (code >= we::kWriteProtect && code <= we::kGenFailure) {
    return static_cast<std::uint16_t>(code + rte::kDeviceErrorOffset);  // the device errors
  }
  switch (code) {
    case we::kSharingViolation:
    case we::kDirNotEmpty:
    case we::kAlreadyExists:
      return rte::kFileAccessDenied;
    case we::kDiskFull:
      return rte::kShortWrite;
    default:
      // Cut to 16 bits; a failure never reads as success, though.
      return (code & 0xFFFFU) != 0 ? static_cast<std::uint16_t>(code & 0xFFFFU)
                                   : rte::kUnnamedFailure;
  }
}

void SetIoResult(const platform::Failure& failure) {
  g_last_failure = failure;
  g_io_result = IoResultForWindowsError(failure.code);
}

void SetIoResult(std::uint16_t result, const platform::Failure& cause) {
  g_last_failure = cause;
  g_io_result = result;
}

// Kept out of line and given a frame of its own: the stop reads its own return
// address and the caller's frame from that frame.
IMGDIR_RUN_PATH [[gnu::noinline]] void IoCheck() {
  if (g_io_result == 0) return;
  const std::uint16_t code = g_io_result;
  g_io_result = 0;
  ErrorStop(code, IMGDIR_RETURN_LOCATION(), IMGDIR_CALLER_FRAME());
}

}  // namespace imgdir::runtime
