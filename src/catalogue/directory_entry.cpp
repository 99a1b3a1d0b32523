#include "catalogue/directory_entry.hpp"

#include <cstring>

#include "platform/run_path.hpp"

namespace imgdir::catalogue {

IMGDIR_RUN_PATH bool IsSelected(const DirectoryEntry& entry) {
  return entry.user < 16 && entry.extent == 0;
}

IMGDIR_RUN_PATH void FormNameText(const DirectoryEntry& entry, runtime::ShortText& text,
                                  std::uint16_t& index) {
  // By byte offset, not through the fields: the name is bytes 1 to 8 of the entry and
  // the type bytes 9 to 11 (the header pins the fields to the same offsets). `index`
  // (the run's byte index into the entry, g_byte_index, which a debugger shows at a stop) ends
  // past the type's last byte, where the byte-by-byte copy leaves it.
  // The bytes go straight into the text's own, in moves of fixed size; `index` is set
  // after them, so that no store to the text can be one to it.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
  constexpr std::size_t kNameAt = 1;
  constexpr std::size_t kNameBytes = 8;
  constexpr std::size_t kTypeAt = 9;
  constexpr std::size_t kTypeBytes = 3;
  static_assert(kNameBytes + 1 + kTypeBytes == kNameTextSize);
  std::memcpy(text.chars.data(), bytes + kNameAt, kNameBytes);
  text.chars[kNameBytes] = '.';
  std::memcpy(text.chars.data() + kNameBytes + 1, bytes + kTypeAt, kTypeBytes);
  text.length = kNameTextSize;
  text.overlong = false;
  index = static_cast<std::uint16_t>(kTypeAt + kTypeBytes);
}

}  // namespace imgdir::catalogue
