// How the POSIX platform's errno values become Windows error codes.
#pragma once

#include <cstdint>

namespace imgdir::platform::posix {

// The Windows error code that the cause behind `error_number` gives on Windows.
// ENOENT gives kFileNotFound; telling a missing folder apart needs the path.
[[nodiscard]] std::uint32_t WindowsErrorForErrno(int error_number);

}  // namespace imgdir::platform::posix
