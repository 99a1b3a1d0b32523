// The catalogue run from start-up to exit, on the in-memory platform.
#include "catalogue/catalogue_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/io_result.hpp"
#include "runtime/startup.hpp"
#include "runtime/std_streams.hpp"
#include "support/image_builder.hpp"
#include "support/run_harness.hpp"

namespace imgdir::testing {
namespace {

using platform::FakeCall;
using platform::FakePlatform;
namespace we = platform::winerr;
namespace rte = runtime::rte;

// n selected entries FILE000.DAT ... in the first n slots; the rest free.
ImageBuilder Listed(std::size_t n) {
  ImageBuilder image;
  for (std::size_t k = 0; k < n; ++k) image.File(k, 0, Numbered(k), "DAT");
  return image;
}

std::string Lines(std::size_t first, std::size_t count) {
  std::string text;
  for (std::size_t k = first; k < first + count; ++k) text += ListingLine(Numbered(k) + " .DAT");
  return text;
}

int WritesTo(const FakePlatform& fake, const std::string& target) {
  int n = 0;
  for (const auto& write : fake.writes) n += write.target == target ? 1 : 0;
  return n;
}

TEST(CatalogueRun, ListsTheSelectedEntriesInDirectoryOrder) {
  FakePlatform fake;
  fake.files["a.img"].bytes = SampleImage().Bytes();
  const RunResult run = RunOnFake(fake, {"a.img"});
  EXPECT_EQ(run.status, 0U);
  EXPECT_EQ(run.output, "");  // a successful run prints nothing
  EXPECT_EQ(Listing(fake), SampleListing());
  EXPECT_EQ(fake.open_handles, 0);  // both files closed
  EXPECT_EQ(fake.files["a.img"].bytes, SampleImage().Bytes());
}

TEST(CatalogueRun, FullDirectoryIsSevenBlocksAndReadsOnlyTheDirectoryArea) {
  FakePlatform fake;
  // Entries that would be listed just before and just after the area must not be.
  ImageBuilder image = Listed(128).Resize(30000);
  std::string bytes = image.Bytes();
  bytes.resize(30000, '\xE5');
  const EntryBytes outside = MakeEntry(0, "OUTSIDE", "BAD");
  std::copy(outside.begin(), outside.end(), bytes.begin() + 18400);
  std::copy(outside.begin(), outside.end(), bytes.begin() + 22528);
  fake.files["full.img"].bytes = bytes;

  const RunResult run = RunOnFake(fake, {"full.img"});
  EXPECT_EQ(run.status, 0U);
  EXPECT_EQ(Listing(fake), Lines(0, 128));
  // 1792 bytes: seven whole blocks of 256 bytes (the last one shorter for a listing that
  // does not fill it).
  const std::size_t bytes_listed = 128 * kListingLineBytes;
  EXPECT_EQ(Listing(fake).size(), bytes_listed);
  ASSERT_EQ(WritesTo(fake, "log.txt"), static_cast<int>((bytes_listed + 255) / 256));
  for (std::size_t k = 0; k < fake.writes.size(); ++k) {
    EXPECT_EQ(fake.writes[k].size, std::min<std::size_t>(256, bytes_listed - 256 * k)) << k;
  }
  EXPECT_EQ(fake.reads, std::vector<std::uint32_t>(128, 32));
}

TEST(CatalogueRun, NothingSelectedGivesAnEmptyListing) {
  FakePlatform fake;
  fake.files["log.txt"].bytes = "an old listing\r\n";
  fake.files["e.img"].bytes = ImageBuilder().Bytes();
  const RunResult run = RunOnFake(fake, {"e.img"});
  EXPECT_EQ(run.status, 0U);
  EXPECT_EQ(Listing(fake), "");
  EXPECT_EQ(WritesTo(fake, "log.txt"), 0);
}

TEST(CatalogueRun, ImageSizesAtTheBoundaries) {
  struct Case {
    std::size_t size;
    std::uint32_t status;
    std::size_t reads;
  };
  const Case cases[] = {
      {22528, 0, 128},    // the directory area exactly
      {22527, 100, 128},  // the last entry gets 31 bytes
      {18464, 100, 2},    // one whole entry
      {18463, 100, 1},    // not even one
      {18432, 100, 1},   {0, 100, 1},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files["i.img"].bytes = Listed(0).Bytes().substr(0, c.size);
    const RunResult run = RunOnFake(fake, {"i.img"});
    EXPECT_EQ(run.status, c.status) << c.size;
    EXPECT_EQ(fake.reads.size(), c.reads) << c.size;
    EXPECT_EQ(Listing(fake), "") << c.size;
  }
}

// A stop keeps every complete line listed before it, and never a partial one.
TEST(CatalogueRun, StopKeepsCompleteLinesOnly) {
  // Around the ends of the first two blocks of 256 bytes: 18 lines fill the first but
  // for 4 bytes, 36 the first two but for 8.
  constexpr std::size_t kBlockLines = 256 / kListingLineBytes;
  for (std::size_t listed : {std::size_t{1}, kBlockLines, kBlockLines + 1, kBlockLines + 2,
                             2 * kBlockLines, 2 * kBlockLines + 1, std::size_t{127}}) {
    FakePlatform fake;
    // `listed` entries, then the image ends inside the next entry.
    std::string bytes = Listed(listed).Bytes();
    bytes.resize(18432 + 32 * listed + 5);
    fake.files["s.img"].bytes = bytes;
    const RunResult run = RunOnFake(fake, {"s.img"});
    EXPECT_EQ(run.status, 100U) << listed;
    EXPECT_EQ(Listing(fake), Lines(0, listed)) << listed;
  }
}

TEST(CatalogueRun, FailedListingWriteWritesNothingMore) {
  FakePlatform fake;
  fake.files["f.img"].bytes = Listed(128).Bytes();
  fake.FailCall(FakeCall::Write, 2, we::kDiskFull);  // the second block
  const RunResult run = RunOnFake(fake, {"f.img"});
  EXPECT_EQ(run.status, 101U);
  // The first block ended inside line 19: the file is cut back to line 18.
  EXPECT_EQ(Listing(fake), Lines(0, 256 / kListingLineBytes));
  EXPECT_EQ(WritesTo(fake, "log.txt"), 2);
  EXPECT_EQ(fake.Calls(FakeCall::Truncate), 1);
  EXPECT_NE(ReportLocation(ReportLines(run.output).at(0), rte::kShortWrite), "") << run.output;
}

TEST(CatalogueRun, FailedLastWriteStillClosesTheListing) {
  FakePlatform fake;
  fake.files["f.img"].bytes = Listed(3).Bytes();
  fake.ShortenCall(FakeCall::Write, 1, kListingLineBytes + 6);  // 6 bytes into line 2
  const RunResult run = RunOnFake(fake, {"f.img"});
  EXPECT_EQ(run.status, 101U);
  EXPECT_EQ(Listing(fake), Lines(0, 1));  // the start of the second line is cut off
  EXPECT_EQ(fake.open_handles, 0);
}

struct FailureCase {
  const char* what;
  std::string argument;
  std::uint32_t status;
};

TEST(CatalogueRun, FailuresOfTheFilesGiveTheirResults) {
  const FailureCase cases[] = {
      {"missing image", "none.img", 2},
      {"missing folder", "nodir/a.img", 3},
      {"folder as image", "images", 5},
      {"image held by a writer elsewhere", "locked.img", 5},
      {"image the user may not read", "secret.img", 5},
      {"read-only image lists", "ro.img", 0},
      {"image named in a folder", "images/b.img", 0},
  };
  for (const FailureCase& c : cases) {
    FakePlatform fake;
    fake.folders.insert("images");
    fake.files["a.img"].bytes = SampleImage().Bytes();
    fake.files["images/b.img"].bytes = SampleImage().Bytes();
    fake.files["locked.img"] = {SampleImage().Bytes(), false, false, true};
    fake.files["secret.img"] = {SampleImage().Bytes(), false, true, false};
    fake.files["ro.img"] = {SampleImage().Bytes(), true, false, false};
    const RunResult run = RunOnFake(fake, {c.argument});
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(Listing(fake).empty(), c.status != 0) << c.what;
    EXPECT_EQ(fake.files["ro.img"].bytes, SampleImage().Bytes()) << c.what;
  }
}

TEST(CatalogueRun, ListingThatCannotBeCreatedStopsBeforeAnythingElse) {
  struct Case {
    const char* what;
    void (*arrange)(FakePlatform&);
  };
  const Case cases[] = {
      {"read-only", [](FakePlatform& f) { f.files["log.txt"].read_only = true; }},
      {"held elsewhere", [](FakePlatform& f) { f.files["log.txt"].locked = true; }},
      {"a folder", [](FakePlatform& f) { f.folders.insert("log.txt"); }},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.output_is_terminal = true;
    c.arrange(fake);
    fake.files["log.txt"].bytes = "kept\r\n";
    const RunResult run = RunOnFake(fake, {});
    EXPECT_EQ(run.status, 5U) << c.what;
    EXPECT_EQ(fake.files["log.txt"].bytes, "kept\r\n") << c.what;
    EXPECT_EQ(fake.Calls(FakeCall::Open), 1) << c.what;
    EXPECT_EQ(run.output.find("Filename:"), std::string::npos) << c.what;  // no prompt
  }
}

// Windows errors injected into each call, and the run-time error each gives.
TEST(CatalogueRun, InjectedErrorsPassThroughTheErrorTable) {
  struct Case {
    FakeCall call;
    int nth;
    std::uint32_t code;
    std::uint32_t status;
  };
  const Case cases[] = {
      {FakeCall::Open, 1, we::kAccessDenied, 5},
      {FakeCall::Open, 2, we::kSharingViolation, 5},
      {FakeCall::Open, 2, we::kInvalidName, 123},
      {FakeCall::Open, 2, 1224, 1224},
      {FakeCall::Seek, 1, 21, 152},
      {FakeCall::Seek, 1, we::kSeekOnDevice, 132},
      {FakeCall::Read, 1, 21, 152},
      {FakeCall::Read, 50, we::kGenFailure, 162},
      {FakeCall::Read, 3, we::kBrokenPipe, 100},  // counts as a read of nothing
      {FakeCall::Read, 128, we::kDiskFull, 101},
      {FakeCall::Write, 1, we::kAccessDenied, 101},  // any failed write is 101
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files["a.img"].bytes = Listed(40).Bytes();
    fake.FailCall(c.call, c.nth, c.code);
    const RunResult run = RunOnFake(fake, {"a.img"});
    EXPECT_EQ(run.status, c.status) << static_cast<int>(c.call) << " " << c.nth << " " << c.code;
    const std::vector<std::string> report = ReportLines(run.output);
    ASSERT_FALSE(report.empty());
    EXPECT_NE(ReportLocation(report[0], c.status), "") << report[0];
  }
}

TEST(CatalogueRun, ReportHasFourLinesWithOneFrameLine) {
  FakePlatform fake;
  const RunResult run = RunOnFake(fake, {"missing.img"});
  EXPECT_EQ(run.status, 2U);
  ASSERT_EQ(ReportProblem(run.output, 2), "") << run.output;
  const std::vector<std::string> lines = ReportLines(run.output);
  EXPECT_NE(lines[2], lines[1]);
  EXPECT_EQ(Listing(fake), "");
  // Each report line is written through on its own.
  EXPECT_EQ(WritesTo(fake, "<stdout>"), 4);
}

TEST(CatalogueRun, FailedReportWriteKeepsTheExitStatus) {
  FakePlatform fake;
  fake.FailCall(FakeCall::Write, 1, we::kNoData);
  const RunResult run = RunOnFake(fake, {"missing.img"});
  EXPECT_EQ(run.status, 2U);
  EXPECT_EQ(WritesTo(fake, "<stdout>"), 1);  // nothing more after the failed line
}

TEST(CatalogueRun, PromptReadsOneLineFromStandardInput) {
  struct Case {
    const char* what;
    bool terminal;
    std::string input;
    std::string prompt;
    std::uint32_t status;
  };
  const Case cases[] = {
      // Nothing echoes a line read as a stream: the prompt's row is ended for it.
      {"terminal, LF", true, "a.img\nrest\n", Line("Filename:"), 0},
      {"terminal, CR LF", true, "a.img\r\n", Line("Filename:"), 0},
      {"terminal, report on a row of its own", true, "none.img\n", Line("Filename:") + "Runtime",
       2},
      {"no terminal: no prompt", false, "a.img", "", 0},
      {"blanks are kept", false, " a.img\n", "", 2},
      {"an empty line names no file", false, "\n", "", 3},
      {"ended input gives the empty path", false, "", "", 3},
      {"a zero byte cannot be in a file name", false, std::string("a.img\0x\n", 8), "", 123},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.output_is_terminal = c.terminal;
    fake.input = c.input;
    fake.files["a.img"].bytes = Listed(2).Bytes();
    const RunResult run = RunOnFake(fake, {});
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.output.substr(0, c.prompt.size()), c.prompt) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(run.output, c.prompt) << c.what;
      EXPECT_EQ(Listing(fake), Lines(0, 2)) << c.what;
    }
  }
}

// A path read at the prompt in double quotes, as Windows' "Copy as path" gives it, is
// the path inside them where no file name may hold a quote; elsewhere a quote is a
// byte of the name like any other.
TEST(CatalogueRun, TypedPathInQuotes) {
  struct Rule {
    std::string read;
    bool name_may_hold_quote;
    std::string path;
  };
  const std::string quoted_long = '"' + std::string(253, 'a') + '"';  // 255 bytes
  const Rule rules[] = {
      {"\"C:\\a b\\disk.img\"", false, "C:\\a b\\disk.img"},
      {"\"C:\\a b\\disk.img\"", true, "\"C:\\a b\\disk.img\""},
      {"\"\"", false, ""},
      {"\"", false, "\""},                  // one quote is not two
      {"\"disk.img", false, "\"disk.img"},  // both ends, or nothing
      {"disk.img\"", false, "disk.img\""},
      {"a\"b\".img", false, "a\"b\".img"},
      {"\"a\"b\"\"", false, "a\"b\""},  // only the two at the ends go
      {" \"disk.img\"", false, " \"disk.img\""},
      {quoted_long, false, std::string(253, 'a')},
  };
  for (const Rule& rule : rules) {
    runtime::ShortText path;
    path.Assign(rule.read.data(), rule.read.size());
    catalogue::UnquoteTypedPath(path, rule.name_may_hold_quote);
    EXPECT_EQ(path.View(), rule.path) << rule.read << " " << rule.name_may_hold_quote;
  }
  // A text cut from a longer line keeps its quote: the path is too long all the same.
  runtime::ShortText cut;
  const std::string longer = '"' + std::string(300, 'a') + '"';
  cut.Assign(longer.data(), longer.size());
  catalogue::UnquoteTypedPath(cut, false);
  EXPECT_TRUE(cut.overlong);
  EXPECT_EQ(cut.View(), longer.substr(0, runtime::kShortTextMax));

  // The whole run: the image inside the quotes is listed where names hold no quote; the
  // quotes are part of the name where they may be.
  for (const bool may_hold_quote : {false, true}) {
    FakePlatform fake;
    fake.name_may_hold_quote = may_hold_quote;
    fake.input = "\"a b.img\"\r\n";
    fake.files[may_hold_quote ? "\"a b.img\"" : "a b.img"].bytes = Listed(2).Bytes();
    const RunResult run = RunOnFake(fake, {});
    EXPECT_EQ(run.status, 0U) << may_hold_quote << run.output;
    EXPECT_EQ(Listing(fake), Lines(0, 2)) << may_hold_quote;
  }
}

TEST(CatalogueRun, PathsLongerThan255CharactersOpenNothing) {
  const std::string name(255, 'n');
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"255 characters, argument", {name}, "", 0},
      {"255 characters, input line", {}, name + "\n", 0},
      {"255 characters at the end of the input", {}, name, 0},
      {"256 characters, argument", {name + "x"}, "", 206},
      {"256 characters, input line", {}, name + "x\n", 206},
      {"256 characters at the end of the input", {}, name + "x", 206},
      {"many more, input line", {}, name + std::string(600, 'x') + "\r\n", 206},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files[name].bytes = Listed(1).Bytes();
    fake.files["log.txt"].bytes = "an old listing\r\n";
    fake.input = c.input;
    const RunResult run = RunOnFake(fake, c.words);
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(Listing(fake), Lines(0, 1)) << c.what;
      continue;
    }
    EXPECT_EQ(ReportProblem(run.output, we::kFilenameExcedRange), "") << c.what;
    // Emptied once the path is known; a typed line too long to be read whole may name
    // the listing, and leaves it as it was.
    EXPECT_EQ(Listing(fake), c.words.empty() ? "an old listing\r\n" : "") << c.what;
    EXPECT_EQ(fake.Calls(FakeCall::Open), 1) << c.what;  // the listing file alone
  }
}

// A long line read as a stream: the text keeps its first 255 characters and knows
// that more followed; ending the read line takes the rest, so the next line is whole.
TEST(CatalogueRun, LongInputLineIsMarkedAndConsumed) {
  FakePlatform fake;
  platform::Install(fake);
  fake.input = std::string(255, 'a') + std::string(300, 'b') + "\nnext\n" + std::string(255, 'c');
  runtime::StartUp(0, nullptr);
  runtime::ShortText text;
  runtime::ReadShortText(runtime::g_input, text, runtime::kShortTextMax);
  EXPECT_EQ(text.View(), std::string(255, 'a'));
  EXPECT_TRUE(text.overlong);
  runtime::EndReadLine(runtime::g_input);
  runtime::ReadShortText(runtime::g_input, text, runtime::kShortTextMax);
  EXPECT_EQ(text.View(), "next");
  EXPECT_FALSE(text.overlong);
  runtime::EndReadLine(runtime::g_input);
  runtime::ReadShortText(runtime::g_input, text, runtime::kShortTextMax);
  EXPECT_EQ(text.View(), std::string(255, 'c'));
  EXPECT_FALSE(text.overlong);  // the input ends there
  EXPECT_EQ(runtime::g_io_result, 0);
}

// The empty path names no file: the run stops as the open of an empty name does, and
// standard output is neither positioned nor read; it receives the report alone.
TEST(CatalogueRun, EmptyPathOpensNothing) {
  for (const bool from_input : {false, true}) {
    FakePlatform fake;
    fake.files["log.txt"].bytes = "an old listing\r\n";
    fake.input = "\n";
    const RunResult run =
        RunOnFake(fake, from_input ? std::vector<std::string>{} : std::vector<std::string>{""});
    EXPECT_EQ(run.status, 3U) << from_input;
    EXPECT_EQ(ReportProblem(run.output, we::kPathNotFound), "") << from_input;
    EXPECT_EQ(Listing(fake), "") << from_input;
    EXPECT_EQ(fake.Calls(FakeCall::Open), 1) << from_input;  // the listing file alone
    EXPECT_EQ(fake.Calls(FakeCall::Seek), 0) << from_input;
    EXPECT_EQ(fake.Calls(FakeCall::Read), 1) << from_input;  // the input line
  }
}

}  // namespace
}  // namespace imgdir::testing

namespace imgdir::testing {
namespace {

// A prompt left on its row by a read that failed: the report still starts a row.
TEST(CatalogueRun, ReportAfterAFailedPromptReadStartsARow) {
  FakePlatform fake;
  fake.output_is_terminal = true;
  fake.FailCall(FakeCall::Read, 1, platform::winerr::kInvalidHandle);
  const RunResult run = RunOnFake(fake, {});
  EXPECT_EQ(run.status, 6U);
  ASSERT_EQ(run.output.rfind(Line("Filename:"), 0), 0U) << run.output;
  EXPECT_EQ(ReportProblem(run.output.substr(Line("Filename:").size()), we::kInvalidHandle), "")
      << run.output;
}

}  // namespace
}  // namespace imgdir::testing
