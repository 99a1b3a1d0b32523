#include "catalogue/directory_entry.hpp"

#include <cstring>

namespace imgdir::catalogue {

DirectoryEntry EntryFromBytes(const std::array<std::uint8_t, kEntrySize>& raw) {
  DirectoryEntry entry{};
  std::memcpy(&entry, raw.data(), kEntrySize);
  return entry;
}

bool IsSelected(const DirectoryEntry& entry) {
  return entry.user < 16 && entry.extent == 0;
}

void FormNameText(const DirectoryEntry& entry, runtime::ShortText& text, std::uint16_t& index) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
  text.Clear();
  for (index = 1; index <= 8; ++index) text.Append(static_cast<char>(bytes[index]));
  text.Append('.');
  for (index = 9; index <= 11; ++index) text.Append(static_cast<char>(bytes[index]));
}

}  // namespace imgdir::catalogue
