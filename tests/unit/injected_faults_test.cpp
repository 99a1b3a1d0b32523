// Every file call of a run made to fail in turn, with each Windows error that can arise
// there, and every read and write made short: the exit status, the report and what
// "log.txt" holds afterwards.
//
// A clean run of each image first gives the calls of a run and the full listing. Then,
// for each call in turn, the run is repeated with that one call failing:
// - a failure is never retried, and no file call of its kind follows it;
// - the exit status is the call's I/O result, and the report's first line carries it;
// - "log.txt" holds exactly the complete lines of the entries read before the failure;
//   where a listing write itself failed, the complete lines among what reached the file;
// - a failed create of "log.txt" leaves an older listing as it was;
// - the image is never written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/run_time_errors.hpp"
#include "support/image_builder.hpp"
#include "support/run_harness.hpp"

namespace imgdir::testing {
namespace {

using platform::FakeCall;
using platform::FakePlatform;

constexpr const char* kOldListing = "an older listing\r\n";

// Windows errors and the I/O result each gives, by call. Each list holds the causes the
// call meets on Windows and every code that the POSIX platform's errno table gives
// for it.
struct Code {
  std::uint32_t windows;
  std::uint32_t result;
};

const std::vector<Code> kOpenCodes = {
    {2, 2},     {3, 3},     {4, 4},     {5, 5},     {8, 8},       {19, 150},
    {21, 152},  {31, 162},  {32, 5},    {33, 33},   {50, 50},     {55, 55},
    {80, 80},   {87, 87},   {112, 101}, {123, 123}, {170, 170},   {183, 5},
    {206, 206}, {223, 223}, {995, 995}, {998, 998}, {1224, 1224}, {1921, 1921},
};
const std::vector<Code> kSeekCodes = {
    {6, 6}, {21, 152}, {25, 156}, {31, 162}, {87, 87}, {131, 131}, {132, 132}, {995, 995},
};
const std::vector<Code> kReadCodes = {
    {5, 5},   {6, 6},   {21, 152},  {23, 154},  {27, 158},  {30, 161},  {31, 162}, {33, 33},
    {38, 38}, {87, 87}, {232, 232}, {995, 995}, {998, 998}, {109, 100},  // a broken pipe reads as
                                                                         // nothing: the read is
                                                                         // short
};
// Whatever the cause, a listing write that fails is I/O result 101.
const std::vector<Code> kWriteCodes = {
    {5, 101},  {6, 101},   {19, 101},  {29, 101},  {31, 101},
    {33, 101}, {112, 101}, {223, 101}, {232, 101}, {995, 101},
};

// `listing` up to its last complete line.
std::string CompleteLines(const std::string& listing) {
  const std::size_t end = listing.rfind(kLineEnd.back());
  return end == std::string::npos ? std::string() : listing.substr(0, end + 1);
}

struct Image {
  const char* what;
  std::string bytes;
};

std::vector<Image> Images() {
  // 40 listed entries spread over the directory, between skipped and free ones:
  // 560 bytes, two blocks written while reading and the rest at the close.
  ImageBuilder spread;
  for (std::size_t k = 0; k < 40; ++k) {
    spread.File(3 * k, 0, Numbered(k), "DAT").File(3 * k + 1, 16, Numbered(k), "U16");
  }
  return {
      {"sample (one write, at the close)", SampleImage().Bytes()},
      {"40 spread out (three writes)", spread.Bytes()},
      {"128 listed (seven writes)", FullImage().Bytes()},
  };
}

// The listing lines of the first `entries` entries, by the selection rule.
std::string ListingOfFirst(const std::string& image, std::size_t entries) {
  std::string listing;
  for (std::size_t k = 0; k < entries; ++k) {
    EntryBytes entry{};
    for (std::size_t b = 0; b < entry.size(); ++b) {
      entry[b] = static_cast<std::uint8_t>(image[kDirectoryStart + 32 * k + b]);
    }
    if (entry[0] < 16 && entry[12] == 0) listing += ListingLine(NameText(entry));
  }
  return listing;
}

struct Injection {
  FakeCall call;
  int nth;
  bool shorten;
  std::uint32_t value;  // the Windows error, or the bytes a short call moves
};

std::string Describe(const Image& image, const Injection& injection) {
  static const char* const kCalls[] = {"Open",  "Seek",     "Read",    "Write",
                                       "Close", "Allocate", "Truncate"};
  return std::string(image.what) + ": " + kCalls[static_cast<int>(injection.call)] + " #" +
         std::to_string(injection.nth) + (injection.shorten ? " moves " : " fails with ") +
         std::to_string(injection.value);
}

struct FaultedRun {
  RunResult result;
  FakePlatform fake;
};

void RunWith(const Image& image, const std::vector<Injection>& injections, FaultedRun& run) {
  run.fake.files["a.img"].bytes = image.bytes;
  run.fake.files["log.txt"].bytes = kOldListing;
  for (const Injection& injection : injections) {
    if (injection.shorten) {
      run.fake.ShortenCall(injection.call, injection.nth, injection.value);
    } else {
      run.fake.FailCall(injection.call, injection.nth, injection.value);
    }
  }
  run.result = RunOnFake(run.fake, {"a.img"});
}

int ListingWrites(const FakePlatform& fake) {
  int n = 0;
  for (const auto& write : fake.writes) n += write.target == "log.txt" ? 1 : 0;
  return n;
}

// What every faulted run must show; `listing` is what "log.txt" must hold.
void ExpectStop(const Image& image, const Injection& injection, std::uint32_t status,
                const std::string& listing) {
  const std::string what = Describe(image, injection);
  FaultedRun run;
  RunWith(image, {injection}, run);
  const FakePlatform& fake = run.fake;

  EXPECT_EQ(run.result.status, status) << what;
  ASSERT_EQ(ReportProblem(run.result.output, status), "") << what << "\n" << run.result.output;

  EXPECT_EQ(fake.files.at("log.txt").bytes, listing) << what;
  EXPECT_EQ(fake.files.at("a.img").bytes, image.bytes) << what;
  for (const auto& write : fake.writes) EXPECT_NE(write.target, "a.img") << what;

  // Nothing is retried, and the run goes no further.
  if (injection.call == FakeCall::Write) {
    EXPECT_EQ(ListingWrites(fake), injection.nth) << what;
  } else {
    EXPECT_EQ(fake.Calls(injection.call), injection.nth) << what;
  }
  if (injection.call != FakeCall::Read && injection.call != FakeCall::Write) {
    EXPECT_EQ(fake.Calls(FakeCall::Read), 0) << what;
  }
}

class InjectedFaults : public ::testing::Test {
 protected:
  struct Baseline {
    std::string listing;
    std::vector<std::uint32_t> listing_writes;  // sizes, in order
  };

  static Baseline Clean(const Image& image) {
    FaultedRun run;
    RunWith(image, {}, run);
    EXPECT_EQ(run.result.status, 0U) << image.what;
    EXPECT_EQ(run.fake.Calls(FakeCall::Open), 2) << image.what;
    EXPECT_EQ(run.fake.Calls(FakeCall::Seek), 1) << image.what;
    EXPECT_EQ(run.fake.Calls(FakeCall::Read), 128) << image.what;
    Baseline baseline{run.fake.files.at("log.txt").bytes, {}};
    EXPECT_EQ(baseline.listing, ListingOfFirst(image.bytes, 128)) << image.what;
    for (const auto& write : run.fake.writes) {
      EXPECT_EQ(write.target, "log.txt") << image.what;  // a clean run prints nothing
      baseline.listing_writes.push_back(write.size);
    }
    return baseline;
  }

  void TearDown() override { RecordProperty("faults_injected", injected_); }

  int injected_ = 0;
};

TEST_F(InjectedFaults, FailedCreateOfTheListingLeavesTheOlderOneAsItWas) {
  for (const Image& image : Images()) {
    for (const Code& code : kOpenCodes) {
      ExpectStop(image, {FakeCall::Open, 1, false, code.windows}, code.result, kOldListing);
      ++injected_;
    }
  }
}

TEST_F(InjectedFaults, FailedOpenOrSeekOfTheImageLeavesAnEmptyListing) {
  for (const Image& image : Images()) {
    for (const Code& code : kOpenCodes) {
      ExpectStop(image, {FakeCall::Open, 2, false, code.windows}, code.result, "");
      ++injected_;
    }
    for (const Code& code : kSeekCodes) {
      ExpectStop(image, {FakeCall::Seek, 1, false, code.windows}, code.result, "");
      ++injected_;
    }
  }
}

TEST_F(InjectedFaults, FailedOrShortReadKeepsTheLinesOfTheEntriesBefore) {
  for (const Image& image : Images()) {
    Clean(image);
    for (int nth = 1; nth <= 128; ++nth) {
      const std::string before = ListingOfFirst(image.bytes, static_cast<std::size_t>(nth - 1));
      for (const Code& code : kReadCodes) {
        ExpectStop(image, {FakeCall::Read, nth, false, code.windows}, code.result, before);
        ++injected_;
      }
      for (const std::uint32_t bytes : {0U, 1U, 31U}) {
        ExpectStop(image, {FakeCall::Read, nth, true, bytes}, 100, before);
        ++injected_;
      }
    }
  }
}

TEST_F(InjectedFaults, FailedOrShortListingWriteKeepsWhatReachedTheFile) {
  for (const Image& image : Images()) {
    const Baseline baseline = Clean(image);
    ASSERT_FALSE(baseline.listing_writes.empty()) << image.what;
    for (std::size_t k = 0; k < baseline.listing_writes.size(); ++k) {
      const int nth = static_cast<int>(k + 1);
      const std::size_t written_before = 256 * k;
      const std::uint32_t size = baseline.listing_writes[k];
      for (const Code& code : kWriteCodes) {
        ExpectStop(image, {FakeCall::Write, nth, false, code.windows}, code.result,
                   CompleteLines(baseline.listing.substr(0, written_before)));
        ++injected_;
      }
      for (const std::uint32_t bytes : {0U, 1U, size - 1}) {
        ExpectStop(image, {FakeCall::Write, nth, true, bytes}, 101,
                   CompleteLines(baseline.listing.substr(0, written_before + bytes)));
        ++injected_;
      }
    }
  }
}

// The one allocation of a run is the argument list's, before the listing is created.
TEST_F(InjectedFaults, RefusedMemoryStopsBeforeAnyFile) {
  for (const Image& image : Images()) {
    FaultedRun run;
    RunWith(image, {{FakeCall::Allocate, 1, false, 0}}, run);
    ++injected_;
    EXPECT_EQ(run.result.status, 203U) << image.what;
    const std::vector<std::string> report = ReportLines(run.result.output);
    ASSERT_FALSE(report.empty()) << image.what;
    EXPECT_NE(ReportLocation(report[0], runtime::rte::kOutOfMemory), "") << report[0];
    EXPECT_EQ(run.fake.Calls(FakeCall::Open), 0) << image.what;
    EXPECT_EQ(run.fake.files.at("log.txt").bytes, kOldListing) << image.what;
  }
}

// A report write that fails, after each kind of stop: the exit status stays the first
// error's, and nothing more is written anywhere.
TEST_F(InjectedFaults, FailedReportWriteKeepsTheFirstError) {
  const Image image = Images()[1];
  struct Case {
    Injection first;
    int report_write;  // the Write call that carries the report's first line
    std::uint32_t status;
  };
  const Case cases[] = {
      {{FakeCall::Open, 2, false, 2}, 1, 2},
      {{FakeCall::Read, 60, false, 21}, 3, 152},  // after a listing block and the kept lines
      {{FakeCall::Write, 2, false, 112}, 3, 101},
  };
  for (const Case& c : cases) {
    const std::string what = Describe(image, c.first);
    FaultedRun run;
    RunWith(image, {c.first, {FakeCall::Write, c.report_write, false, 232}}, run);
    injected_ += 2;
    EXPECT_EQ(run.result.status, c.status) << what;
    EXPECT_EQ(run.result.output, "") << what;
    EXPECT_EQ(run.fake.Calls(FakeCall::Write), c.report_write) << what;
    EXPECT_EQ(run.fake.files.at("a.img").bytes, image.bytes) << what;
  }
}

}  // namespace
}  // namespace imgdir::testing
