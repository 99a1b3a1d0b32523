// Where an image keeps its directory, and the 32-byte directory entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "catalogue/disk_layout.hpp"
#include "runtime/short_text.hpp"

namespace imgdir::catalogue {

// The directory area follows SECTOR x SECTORBYTE x UNUSEDSECTOR bytes of the image:
// sectors per track, bytes per sector and reserved tracks.
inline constexpr std::uint16_t SECTOR = layout::kSectorsPerTrack;
inline constexpr std::uint16_t SECTORBYTE = layout::kSectorBytes;
inline constexpr std::uint16_t UNUSEDSECTOR = layout::kReservedTracks;

inline constexpr std::size_t kEntrySize = layout::kEntryBytes;
inline constexpr std::size_t kEntryCount = layout::kDirectoryEntries;
inline constexpr std::size_t kNameTextSize = 12;

// One directory entry as it lies on the disk; all single bytes, so no byte order.
struct DirectoryEntry {
  std::uint8_t user;                  // 0: user number; 0xE5 marks a free slot
  std::array<std::uint8_t, 8> name;   // 1-8: file name
  std::array<std::uint8_t, 3> type;   // 9-11: file type; bit 7 may carry attributes
  std::uint8_t extent;                // 12: extent number
  std::array<std::uint8_t, 19> rest;  // 13-31: not examined
};
static_assert(sizeof(DirectoryEntry) == kEntrySize);
static_assert(alignof(DirectoryEntry) == 1);
// FormNameText reads the name and type by these byte offsets.
static_assert(offsetof(DirectoryEntry, name) == 1 && offsetof(DirectoryEntry, type) == 9);
static_assert(offsetof(DirectoryEntry, extent) == 12);

// An entry is listed when its user number is below 16 and its extent number is 0.
[[nodiscard]] bool IsSelected(const DirectoryEntry& entry);

// The 12-character name text: the name bytes, ".", the type bytes, every byte as it
// is. `index` is the byte index into the entry while the text is built.
void FormNameText(const DirectoryEntry& entry, runtime::ShortText& text, std::uint16_t& index);

}  // namespace imgdir::catalogue
