#include "catalogue/directory_entry.hpp"

namespace imgdir::catalogue {

bool IsSelected(const DirectoryEntry& entry) {
  return entry.user < 16 && entry.extent == 0;
}

void FormNameText(const DirectoryEntry& entry, runtime::ShortText& text, std::uint16_t& index) {
  // By byte offset, not through the fields: `index` (the run's I) is the byte index into
  // the entry, which a debugger shows at a stop, and the name and type are read at that
  // index. The header pins the fields to the same offsets.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
  text.Clear();
  for (index = 1; index <= 8; ++index) text.Append(static_cast<char>(bytes[index]));
  text.Append('.');
  for (index = 9; index <= 11; ++index) text.Append(static_cast<char>(bytes[index]));
}

}  // namespace imgdir::catalogue
