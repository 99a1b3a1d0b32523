/*
 * Builds disk images for tests. 32-byte entries are placed from kDirectoryStart in a buffer, and
 * WriteTo cuts or pads that buffer to the chosen size. Each File call returns the builder, so
 * calls chain. SampleListing names SampleImage's live entries in image order, leaving out the
 * erased and time-stamp entries and showing LETTERS once.
 */
#include "image_builder.hpp"

#include <algorithm>
#include <cstdio>

namespace imgdir::testing {

// Name and type are cut to 8 and 3 bytes and padded with spaces, so "PIP" fills bytes 1 to 8 as
// "PIP" and five spaces; bytes 13 to 31 stay zero.
EntryBytes MakeEntry(std::uint8_t user, std::string_view name, std::string_view type,
                     std::uint8_t extent) {
  EntryBytes entry{};
  entry[0] = user;
  for (std::size_t k = 0; k < 8; ++k) {
    entry[1 + k] = k < name.size() ? static_cast<std::uint8_t>(name[k]) : ' ';
  }
  for (std::size_t k = 0; k < 3; ++k) {
    entry[9 + k] = k < type.size() ? static_cast<std::uint8_t>(type[k]) : ' ';
  }
  entry[12] = extent;
  return entry;
}

// Rebuilds the 12-character form the listing uses, for example "PIP     .COM", keeping any high
// bits in the type bytes.
std::string NameText(const EntryBytes& entry) {
  std::string text(entry.begin() + 1, entry.begin() + 9);
  text += '.';
  text.append(entry.begin() + 9, entry.begin() + 12);
  return text;
}

// The buffer always covers the directory area, even when the requested size is smaller; WriteTo
// trims it back.
ImageBuilder::ImageBuilder(std::size_t size, std::uint8_t fill)
    : size_(size), bytes_(std::max(size, kDirectoryEnd), static_cast<char>(fill)) {}

ImageBuilder& ImageBuilder::Entry(std::size_t index, const EntryBytes& entry) {
  const std::size_t at = kDirectoryStart + 32 * index;
  // An index past the buffer grows it with kFree bytes, so entries beyond the initial size still
  // land.
  if (bytes_.size() < at + 32) bytes_.resize(at + 32, static_cast<char>(kFree));
  for (std::size_t k = 0; k < 32; ++k) bytes_[at + k] = static_cast<char>(entry[k]);
  return *this;
}

ImageBuilder& ImageBuilder::File(std::size_t index, std::uint8_t user, std::string_view name,
                                 std::string_view type, std::uint8_t extent) {
  return Entry(index, MakeEntry(user, name, type, extent));
}

ImageBuilder& ImageBuilder::Resize(std::size_t size) {
  size_ = size;
  return *this;
}

bool ImageBuilder::WriteTo(const std::string& path) const {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  // Writes exactly size_ bytes: the buffer is cut when Resize shrank it, or padded with kFree when
  // Resize grew it.
  const std::size_t n = std::min(size_, bytes_.size());
  std::string padded = bytes_.substr(0, n);
  padded.resize(size_, static_cast<char>(kFree));
  const bool ok = std::fwrite(padded.data(), 1, padded.size(), out) == padded.size();
  return std::fclose(out) == 0 && ok;
}

std::string Numbered(std::size_t k) {
  char name[9];
  // Taking k % 1000 keeps the name at 8 characters plus its terminator, so 1000 wraps to FILE000.
  std::snprintf(name, sizeof name, "FILE%03zu", k % 1000);
  return name;
}

ImageBuilder SampleImage() {
  ImageBuilder image;
  std::string submit = "SUB";
  submit[2] = static_cast<char>('B' | 0x80);  // read-only attribute in bit 7
  image.File(0, 0, "PIP", "COM")
      .File(1, 0, "STAT", "COM")
      .File(2, kFree, "OLDNOTES", "TXT")  // erased
      .File(3, 0, "MBASIC", "COM")
      .File(4, 0, "HELLO", "BAS")
      .File(5, 0, "LETTERS", "DOC", 0)
      .File(6, 0, "LETTERS", "DOC", 1)  // second extent of the same file
      .File(7, 1, "GAMES", "BAS")
      .File(8, 0, "SUBMIT", submit)
      .File(9, 0x21, "", "")  // a time-stamp entry
      .File(10, 15, "ARCHIVE", "LBR");
  return image;
}

std::string SampleListing() {
  return ListingLine("PIP     .COM") + ListingLine("STAT    .COM") + ListingLine("MBASIC  .COM") +
         ListingLine("HELLO   .BAS") + ListingLine("LETTERS .DOC") + ListingLine("GAMES   .BAS") +
         ListingLine("SUBMIT  .SU\xC2") + ListingLine("ARCHIVE .LBR");
}

ImageBuilder FullImage() {
  ImageBuilder image;
  for (std::size_t k = 0; k < 128; ++k) image.File(k, 0, Numbered(k), "DAT");
  return image;
}

}  // namespace imgdir::testing
