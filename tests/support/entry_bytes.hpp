// A directory entry from the 32 bytes that hold it, as the run reads one from an image.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "catalogue/directory_entry.hpp"

namespace imgdir::testing {

inline catalogue::DirectoryEntry EntryFromBytes(
    const std::array<std::uint8_t, catalogue::kEntrySize>& raw) {
  catalogue::DirectoryEntry entry{};
  std::memcpy(&entry, raw.data(), catalogue::kEntrySize);
  return entry;
}

}  // namespace imgdir::testing
