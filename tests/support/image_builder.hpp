// Builds disk images for the tests and the bundled sample: a CP/M-style directory of
// 128 entries of 32 bytes at byte 18432, the rest filled with the format byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace imgdir::testing {

inline constexpr std::size_t kDirectoryStart = 18432;
inline constexpr std::size_t kDirectoryEnd = kDirectoryStart + 128 * 32;  // 22528
inline constexpr std::size_t kSampleSize = 40 * 9 * 512;                  // 184320
inline constexpr std::uint8_t kFree = 0xE5;

using EntryBytes = std::array<std::uint8_t, 32>;

// An entry: `name` and `type` are padded with blanks to 8 and 3 bytes (and cut there).
EntryBytes MakeEntry(std::uint8_t user, std::string_view name, std::string_view type,
                     std::uint8_t extent = 0);

// The name text the tool writes for a selected entry, without the line end.
std::string NameText(const EntryBytes& entry);

// The line end the tool writes after each line of text: the listing's, the report's,
// the help's, and a prompt's row when it ends it. The one place the tests name it.
inline constexpr std::string_view kLineEnd = "\r\n";
// `text` as the tool writes it on a line of its own.
inline std::string Line(std::string_view text) {
  return std::string(text).append(kLineEnd);
}
// The listing's line for an entry whose name text (NameText) is `name_text`.
inline std::string ListingLine(std::string_view name_text) {
  return Line(name_text);
}
// The bytes of a listing's line: a name text (8 bytes, ".", 3 bytes) and the line end.
inline constexpr std::size_t kListingLineBytes = 8 + 1 + 3 + kLineEnd.size();

class ImageBuilder {
 public:
  explicit ImageBuilder(std::size_t size = kSampleSize, std::uint8_t fill = kFree);

  ImageBuilder& Entry(std::size_t index, const EntryBytes& entry);
  ImageBuilder& File(std::size_t index, std::uint8_t user, std::string_view name,
                     std::string_view type, std::uint8_t extent = 0);
  ImageBuilder& Resize(std::size_t size);

  [[nodiscard]] const std::string& Bytes() const { return bytes_; }
  // Writes the image to `path`; false when it cannot.
  bool WriteTo(const std::string& path) const;

 private:
  std::size_t size_;
  std::string bytes_;
};

// The name of the k-th numbered file: FILE000, FILE001, ... (k modulo 1000).
std::string Numbered(std::size_t k);

// The bundled example image.
ImageBuilder SampleImage();
// The listing the tool writes for the sample image.
std::string SampleListing();
// 128 selected entries, FILE000.DAT to FILE127.DAT.
ImageBuilder FullImage();

}  // namespace imgdir::testing
