// A file of bytes with record size 1: the disk image.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"
#include "runtime/short_text.hpp"

namespace imgdir::runtime {

struct ByteFile {
  platform::Handle handle = platform::kNoHandle;
  bool open = false;
  bool standard = false;  // opened by the empty name: the standard output handle
};

// Opens an existing file for reading while others may only read it. The empty name
// opens no file: it takes the standard output handle.
void OpenByteFile(ByteFile& file, const ShortText& name);
void SeekByteFile(ByteFile& file, std::int64_t position);
// Reads exactly `count` bytes; fewer leave I/O result 100.
void ReadBlock(ByteFile& file, void* destination, std::uint32_t count);
void CloseByteFile(ByteFile& file);

}  // namespace imgdir::runtime
