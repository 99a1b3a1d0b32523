// The entry rules and the name text over arbitrary directory areas, and the whole
// catalogue run over an image that holds such an area.
//
// Input: the directory area, its first 4096 bytes (a shorter input is padded with
// zero bytes). Two bytes more, when present, cut the image short: their value modulo
// 4097 is the number of bytes of the area that the image still holds.
//
// Every entry's selection and name text are checked against the rules; then the tool
// runs from start-up to exit on the in-memory platform, and its exit status, report,
// listing and block writes are checked against the listing the rules give.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/directory_entry.hpp"
#include "fuzz_check.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/run_time_errors.hpp"
#include "support/entry_bytes.hpp"
#include "support/image_builder.hpp"
#include "support/report.hpp"
#include "support/run_harness.hpp"

namespace imgdir::fuzz {
namespace {

constexpr std::size_t kStart = testing::kDirectoryStart;
constexpr std::size_t kArea = catalogue::kEntryCount * catalogue::kEntrySize;  // 4096

// What the rules give for one raw entry: listed or not, and its name text.
struct Expected {
  bool selected;
  std::string name_text;
};

Expected ByTheRules(const std::uint8_t* raw) {
  Expected expected{raw[0] < 16 && raw[12] == 0, {}};
  expected.name_text.assign(reinterpret_cast<const char*>(raw + 1), 8);
  expected.name_text += '.';
  expected.name_text.append(reinterpret_cast<const char*>(raw + 9), 3);
  return expected;
}

}  // namespace
}  // namespace imgdir::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace imgdir;
  using fuzz::kArea;
  using fuzz::kStart;

  std::array<std::uint8_t, kArea> area{};
  std::copy_n(data, std::min(size, kArea), area.begin());
  std::size_t held = kArea;
  if (size >= kArea + 2) held = (data[kArea] | (std::size_t{data[kArea + 1]} << 8)) % (kArea + 1);

  // The rules, entry by entry; the listing of the entries the image holds whole.
  std::string listing;
  std::size_t whole_entries = 0;
  for (std::size_t k = 0; k < catalogue::kEntryCount; ++k) {
    const std::uint8_t* raw = area.data() + k * catalogue::kEntrySize;
    std::array<std::uint8_t, catalogue::kEntrySize> bytes{};
    std::copy_n(raw, bytes.size(), bytes.begin());
    const catalogue::DirectoryEntry entry = testing::EntryFromBytes(bytes);
    const fuzz::Expected expected = fuzz::ByTheRules(raw);

    FUZZ_CHECK(catalogue::IsSelected(entry) == expected.selected);
    runtime::ShortText text;
    text.Assign("left over from before", 21);
    std::uint16_t index = 0;
    catalogue::FormNameText(entry, text, index);
    FUZZ_CHECK(text.length == catalogue::kNameTextSize);
    FUZZ_CHECK(text.View() == expected.name_text);

    if ((k + 1) * catalogue::kEntrySize > held) break;
    ++whole_entries;
    if (expected.selected) listing += testing::ListingLine(expected.name_text);
  }

  // The whole run over an image with this area.
  platform::FakePlatform fake;
  std::string image(kStart, '\xE5');
  image.append(reinterpret_cast<const char*>(area.data()), held);
  fake.files["a.img"].bytes = image;
  const testing::RunResult run = testing::RunOnFake(fake, {"a.img"});
  FUZZ_CHECK(run.exited);
  const std::uint32_t status = run.status;

  const bool complete = held == kArea;
  FUZZ_CHECK(status == (complete ? 0U : 100U));
  if (complete) {
    FUZZ_CHECK(run.output.empty());
    FUZZ_CHECK(fake.open_handles == 0);
  } else {
    FUZZ_CHECK(testing::ReportProblem(run.output, runtime::rte::kShortRead).empty());
  }
  // Every entry up to the first the image does not hold whole is read, and no more.
  FUZZ_CHECK(fake.reads.size() == std::min<std::size_t>(whole_entries + 1, 128));
  // A stop keeps the complete lines listed before it, so the listing is the same.
  FUZZ_CHECK(fake.files["log.txt"].bytes == listing);
  FUZZ_CHECK(fake.files["a.img"].bytes == image);
  // Blocks of 256 bytes while the run goes on; only the last write may be shorter.
  std::vector<std::uint32_t> blocks;
  for (const auto& write : fake.writes) {
    if (write.target == "log.txt") blocks.push_back(write.size);
  }
  FUZZ_CHECK(blocks.size() == (listing.size() + 255) / 256);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    FUZZ_CHECK(blocks[k] == 256 || (k + 1 == blocks.size() && blocks[k] > 0));
  }
  return 0;
}
