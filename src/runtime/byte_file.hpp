// A file of bytes with record size 1: the disk image.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.hpp"
#include "runtime/short_text.hpp"

namespace imgdir::runtime {

struct ByteFile {
  platform::Handle handle = platform::kNoHandle;
  bool open = false;
};

// Opens an existing file for reading while others may only read it. The empty name
// fails as a path not found (3), a name marked overlong as a name too long (206).
void OpenByteFile(ByteFile& file, const ShortText& name);
// Leaves access denied (5) pending, and gives true, when `path` names the same file as
// `other`, by whatever names and however long `path` is; the empty path names no file
// here.
bool RefuseSameFile(std::string_view path, const char* other);
void SeekByteFile(ByteFile& file, std::int64_t position);
// Reads exactly `count` bytes; fewer leave a short read (rte::kShortRead).
void ReadBlock(ByteFile& file, void* destination, std::uint32_t count);
void CloseByteFile(ByteFile& file);

}  // namespace imgdir::runtime
