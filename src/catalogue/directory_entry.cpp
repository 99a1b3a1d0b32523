#include "catalogue/directory_entry.hpp"

namespace imgdir::catalogue {

bool IsSelected(const DirectoryEntry& entry) {
  return entry.user < 16 && entry.extent == 0;
}

void FormNameText(const DirectoryEntry& entry, runtime::ShortText& text, std::uint16_t& index) {
  // By byte offset, not through the fields: `index` (the run's I) is the byte index into
  // the entry, which a debugger shows at a stop, and the name and type are read at that
  // index. The header pins the fields to the same offsets.
  // The text is put together in a buffer of its own, which nothing else can share
  // (a store to the text's own bytes could be one to `index`), then taken whole.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
  std::array<char, kNameTextSize> name{};
  std::size_t at = 0;
  for (index = 1; index <= 8; ++index) name[at++] = static_cast<char>(bytes[index]);
  name[at++] = '.';
  for (index = 9; index <= 11; ++index) name[at++] = static_cast<char>(bytes[index]);
  text.Assign(name.data(), at);
}

}  // namespace imgdir::catalogue
