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
