/*
 * Checks which directory entries are selected, the text formed from an entry's name, and checked
 * 32-bit multiplication. Entries are built as raw 32-byte arrays and read back through
 * EntryFromBytes. The tests show that only the user byte, name, extension and extent count.
 */
#include "catalogue/directory_entry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/checked_arithmetic.hpp"
#include "support/entry_bytes.hpp"
#include "support/image_builder.hpp"

namespace imgdir::catalogue {
namespace {

using testing::EntryBytes;
using testing::EntryFromBytes;
using testing::MakeEntry;

// Forms the name text starting at index 0 and returns it as a std::string, so embedded NUL and
// high bytes stay in the comparison.
std::string NameOf(const EntryBytes& raw) {
  runtime::ShortText text;
  std::uint16_t index = 0;
  FormNameText(EntryFromBytes(raw), text, index);
  return std::string(text.View());
}

struct SelectionCase {
  const char* what;
  std::uint8_t user;
  std::uint8_t extent;
  bool selected;
};

TEST(EntrySelection, UserBelowSixteenAndExtentZero) {
  // An entry is selected only when the user byte is 0 to 15 and the extent is 0. A user byte of
  // 0xE5 or 0x21 is rejected only because it is above 15.
  const SelectionCase cases[] = {
      {"user 0", 0, 0, true},          {"user 15", 15, 0, true},
      {"user 16", 16, 0, false},       {"free slot", 0xE5, 0, false},
      {"user 255", 255, 0, false},     {"extent 1", 0, 1, false},
      {"extent 255", 0, 255, false},   {"user 15 extent 1", 15, 1, false},
      {"time stamps", 0x21, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSelected(EntryFromBytes(MakeEntry(c.user, "FOO", "COM", c.extent))), c.selected)
        << c.what;
  }
}

TEST(EntrySelection, BytesThirteenOnDoNotMatter) {
  for (int fill : {0x00, 0x80, 0xE5, 0xFF}) {
    EntryBytes raw = MakeEntry(0, "FOO", "COM");
    // Bytes 13 to 31 are overwritten with each fill value; selection and name stay the same, so
    // neither reads past the extent byte.
    for (std::size_t k = 13; k < 32; ++k) raw[k] = static_cast<std::uint8_t>(fill);
    EXPECT_TRUE(IsSelected(EntryFromBytes(raw))) << fill;
    EXPECT_EQ(NameOf(raw), "FOO     .COM") << fill;
  }
}

TEST(NameText, EveryByteIsCopiedUnchanged) {
  EXPECT_EQ(NameOf(MakeEntry(0, "FOO", "COM")), "FOO     .COM");

  EntryBytes zeros{};
  EXPECT_TRUE(IsSelected(EntryFromBytes(zeros)));
  // Nothing is trimmed or stopped at a NUL: eight NULs, the stop, three NULs.
  EXPECT_EQ(NameOf(zeros), std::string(8, '\0') + "." + std::string(3, '\0'));

  EntryBytes attributes = MakeEntry(0, "sub", "COM");
  attributes[9] = 0xC3;  // C with bit 7 set
  EXPECT_EQ(NameOf(attributes), "sub     .\xC3OM");

  EntryBytes line_breaks = MakeEntry(0, "A\r\nB", "\n\r ");
  EXPECT_EQ(NameOf(line_breaks), "A\r\nB    .\n\r ");
}

TEST(NameText, IsAlwaysTwelveCharactersWithTheStopNinth) {
  EntryBytes raw{};
  // Byte k holds 0x80+k, so the name starts at byte 1 (0x81) and the extension ends at byte 11
  // (0x8B).
  for (std::size_t k = 0; k < 32; ++k) raw[k] = static_cast<std::uint8_t>(0x80 + k);
  const std::string text = NameOf(raw);
  ASSERT_EQ(text.size(), 12U);
  EXPECT_EQ(text[8], '.');
  EXPECT_EQ(static_cast<std::uint8_t>(text[0]), 0x81);
  EXPECT_EQ(static_cast<std::uint8_t>(text[11]), 0x8B);
}

TEST(DirectoryOffset, ProductsAndOverflow) {
  std::uint32_t product = 0;
  ASSERT_TRUE(runtime::MultiplyWithoutOverflow(SECTOR, SECTORBYTE, product));
  // The second call passes product as both input and output; 18432 is the three-way product.
  ASSERT_TRUE(runtime::MultiplyWithoutOverflow(product, UNUSEDSECTOR, product));
  EXPECT_EQ(product, 18432U);

  EXPECT_TRUE(runtime::MultiplyWithoutOverflow(65535, 65535, product));
  EXPECT_EQ(product, 4294836225U);
  EXPECT_TRUE(runtime::MultiplyWithoutOverflow(0x10000, 0xFFFF, product));
  // 0x10000 times 0x10000 is 2^32, one past the largest value; 0x10000 times 0xFFFF still fits.
  EXPECT_FALSE(runtime::MultiplyWithoutOverflow(0x10000, 0x10000, product));
  EXPECT_FALSE(runtime::MultiplyWithoutOverflow(4294836225U, 65535, product));
  EXPECT_TRUE(runtime::MultiplyWithoutOverflow(0xFFFFFFFFU, 1, product));
  EXPECT_FALSE(runtime::MultiplyWithoutOverflow(0xFFFFFFFFU, 2, product));
}

}  // namespace
}  // namespace imgdir::catalogue
