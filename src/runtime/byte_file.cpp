#include "runtime/byte_file.hpp"

#include <cstring>

#include "platform/run_path.hpp"
#include "runtime/io_result.hpp"

namespace imgdir::runtime {

IMGDIR_RUN_PATH void OpenByteFile(ByteFile& file, const ShortText& name) {
  if (g_io_result != 0) return;
  file = ByteFile{};
  // The empty name names no file, as the system's own open of it says; a name cut from
  // a longer one would name another file than the one asked for.
  if (name.Empty()) {
    SetIoResult(platform::Failure{platform::winerr::kPathNotFound, 0, ""});
    return;
  }
  if (name.overlong) {
    SetIoResult(platform::Failure{platform::winerr::kFilenameExcedRange, 0, ""});
    return;
  }
  platform::Failure failure;
  const platform::Handle handle = platform::InstalledPlatform().Open(
      name.chars.data(), name.length, platform::OpenMode::OpenForReading, failure);
  if (handle == platform::kNoHandle) {
    SetIoResult(failure);
    return;
  }
  file.handle = handle;
  file.open = true;
}

IMGDIR_RUN_PATH bool RefuseSameFile(std::string_view path, const char* other) {
  if (g_io_result != 0 || path.empty()) return false;
  if (!platform::InstalledPlatform().SameFile(path.data(), path.size(), other,
                                              std::strlen(other))) {
    return false;
  }
  SetIoResult(platform::Failure{platform::winerr::kAccessDenied, 0, ""});
  return true;
}

IMGDIR_RUN_PATH void SeekByteFile(ByteFile& file, std::int64_t position) {
  if (g_io_result != 0 || !file.open) return;
  platform::Failure failure;
  if (!platform::InstalledPlatform().Seek(file.handle, position, failure)) SetIoResult(failure);
}

IMGDIR_RUN_PATH void ReadBlock(ByteFile& file, void* destination, std::uint32_t count) {
  if (g_io_result != 0 || !file.open) return;
  platform::Failure failure;
  std::uint32_t done = 0;
  if (!platform::InstalledPlatform().Read(file.handle, destination, count, done, failure)) {
    if (failure.code != platform::winerr::kBrokenPipe) {
      SetIoResult(failure);
      return;
    }
    done = 0;  // a pipe whose writer has gone reads as nothing
  }
  if (done < count) SetIoResult(rte::kShortRead, failure);  // the broken pipe, if that was it
}

IMGDIR_RUN_PATH void CloseByteFile(ByteFile& file) {
  if (g_io_result != 0 || !file.open) return;
  // Nothing was written to the image: a close that fails loses nothing, and is let pass.
  platform::Failure ignored;
  platform::InstalledPlatform().Close(file.handle, ignored);
  file = ByteFile{};
}

}  // namespace imgdir::runtime
