// The error-code tables over every code: Windows error codes to I/O results,
// exception codes to run-time errors, and errno values to Windows error codes.
//
// Input: four bytes, little-endian, taken as a Windows error code, as an exception
// code and as an errno value (a shorter input is padded with zero bytes). Each table
// is checked against its rows and against what the failure path relies on: a failure
// never becomes the result 0, which would let the run go on as if nothing had failed.
//
// With IMGDIR_FUZZ_EVERY_CODE=1 in the environment, start-up first sweeps all 2^32
// values through the same checks.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "fuzz_check.hpp"
#include "platform/platform.hpp"
#include "platform/posix/errno_table.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/io_result.hpp"
#include "support/exception_rows.hpp"

namespace imgdir::fuzz {
namespace {

namespace we = platform::winerr;
namespace rte = runtime::rte;

void CheckIoResult(std::uint32_t code) {
  const std::uint16_t result = runtime::IoResultForWindowsError(code);
  std::uint16_t expected = static_cast<std::uint16_t>(code & 0xFFFFU);
  if (code >= 19 && code <= 31)
    expected = static_cast<std::uint16_t>(code + rte::kDeviceErrorOffset);
  if (code == 32 || code == 145 || code == 183) expected = rte::kFileAccessDenied;
  if (code == 112) expected = rte::kShortWrite;
  if (code != 0 && expected == 0)
    expected = rte::kUnnamedFailure;  // a failure never reads as success
  FUZZ_CHECK(result == expected);
  FUZZ_CHECK((result == 0) == (code == 0));
}

void CheckException(std::uint32_t code) {
  std::uint16_t expected = code >= 0xC0000000U ? rte::kOtherException : rte::kNotAnException;
  for (const auto& [exception, error] : testing::kExceptionRows) {
    if (exception == code) expected = error;
  }
  FUZZ_CHECK(runtime::RunTimeErrorForException(code) == expected);
}

// The codes the errno table may give: the causes the tool names.
constexpr std::array<std::uint32_t, 23> kNamedCodes = {
    we::kFileNotFound,
    we::kPathNotFound,
    we::kTooManyOpenFiles,
    we::kAccessDenied,
    we::kInvalidHandle,
    we::kNotEnoughMemory,
    we::kGenFailure,
    we::kSharingViolation,
    we::kLockViolation,
    we::kNotSupported,
    we::kDevNotExist,
    we::kFileExists,
    we::kInvalidParameter,
    we::kDiskFull,
    we::kSeekOnDevice,
    we::kBusy,
    we::kFilenameExcedRange,
    we::kFileTooLarge,
    we::kNoData,
    we::kOperationAborted,
    we::kNoAccess,
    we::kCantResolveFilename,
    we::kInvalidName,
};

void CheckErrno(std::int32_t error_number) {
  const std::uint32_t code = platform::posix::WindowsErrorForErrno(error_number);
  if (error_number == 0) {
    FUZZ_CHECK(code == 0);
    return;
  }
  bool named = false;
  for (const std::uint32_t known : kNamedCodes) named = named || known == code;
  FUZZ_CHECK(named);
  // A failed call stays a failure all the way to the exit status.
  FUZZ_CHECK(runtime::IoResultForWindowsError(code) != 0);
}

void CheckAll(std::uint32_t value) {
  CheckIoResult(value);
  CheckException(value);
  CheckErrno(static_cast<std::int32_t>(value));
}

}  // namespace
}  // namespace imgdir::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* every = std::getenv("IMGDIR_FUZZ_EVERY_CODE");
  if (every == nullptr || std::strcmp(every, "1") != 0) return 0;
  std::uint32_t value = 0;
  do {
    imgdir::fuzz::CheckAll(value);
  } while (++value != 0);
  std::fprintf(stderr, "error tables: all 4294967296 codes checked\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t bytes[4] = {};
  std::memcpy(bytes, data, size < 4 ? size : 4);
  const std::uint32_t value = bytes[0] | (std::uint32_t{bytes[1]} << 8) |
                              (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  imgdir::fuzz::CheckAll(value);
  return 0;
}
