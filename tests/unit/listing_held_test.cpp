// The listing is held from the start of the run but emptied only once the image is
// known not to be it: an image that is the listing, by whatever name it reaches the
// tool, leaves it whole; any other stop leaves it empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_builder.hpp"
#include "support/run_harness.hpp"

namespace imgdir::testing {
namespace {

using platform::FakeCall;
using platform::FakePlatform;
namespace we = platform::winerr;

// The image, named on the command line or typed at the prompt, is the listing: refused
// with 5, and the listing is left as it was, byte for byte. A name of the command line
// is refused before the listing is even opened.
TEST(ListingHeld, ImageThatIsTheListingFileLeavesItWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    int opens;
  };
  const std::string long_name = std::string(290, 's') + "/log.txt";
  const Case cases[] = {
      {"by its own name", {"log.txt"}, "", 0},
      {"by another name", {"sub/log.txt"}, "", 0},
      {"by another name of 298 bytes", {long_name}, "", 0},
      {"with a slash after it", {"log.txt/"}, "", 0},
      {"typed at the prompt", {}, "log.txt\n", 1},
      {"typed, by another name", {}, "sub/log.txt\r\n", 1},
      {"typed, with slashes after it", {}, "log.txt//\n", 1},
      {"piped without a line end", {}, "log.txt", 1},
  };
  const std::string image = SampleImage().Bytes();
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.folders.insert("sub");
    fake.files["log.txt"].bytes = image;
    fake.other_names["sub/log.txt"] = "log.txt";
    fake.other_names[long_name] = "log.txt";
    fake.input = c.input;
    const RunResult run = RunOnFake(fake, c.words);
    EXPECT_EQ(run.status, 5U) << c.what;
    const std::string& listing = fake.files["log.txt"].bytes;
    EXPECT_TRUE(listing == image) << c.what << ": log.txt holds " << listing.size() << " bytes";
    EXPECT_EQ(fake.Calls(FakeCall::Open), c.opens) << c.what;
    EXPECT_EQ(fake.Calls(FakeCall::Empty), 0) << c.what;
  }
  // Another file, or a name of nothing, goes on as ever: the listing emptied once.
  FakePlatform fake;
  fake.files["log.txt"].bytes = "old\r\n";
  fake.files["a.img"].bytes = image;
  fake.input = "a.img\n";
  EXPECT_EQ(RunOnFake(fake, {}).status, 0U);
  EXPECT_EQ(Listing(fake), SampleListing());
  EXPECT_EQ(fake.Calls(FakeCall::Empty), 1);
}

// A typed line too long to be read whole may name the listing: what it names cannot
// be told, so the run stops with 206 and leaves the listing as it was.
TEST(ListingHeld, TypedLineTooLongLeavesTheListingWhole) {
  for (const std::string& line : {std::string(300, 'x') + "/log.txt\n", std::string(256, 'x'),
                                  std::string(600, 'x') + "\r\n"}) {
    FakePlatform fake;
    fake.files["log.txt"].bytes = "an old listing\r\n";
    fake.input = line;
    EXPECT_EQ(RunOnFake(fake, {}).status, 206U) << line.size();
    EXPECT_EQ(fake.files["log.txt"].bytes, "an old listing\r\n") << line.size();
    EXPECT_EQ(fake.Calls(FakeCall::Empty), 0) << line.size();
    EXPECT_EQ(fake.Calls(FakeCall::Open), 1) << line.size();  // the listing's alone
  }
}

// Every other stop leaves the listing empty, whether it comes before the listing is
// emptied (the prompt's read fails) or after (the image is missing). An emptying that fails stops
// the run before the image is opened and leaves the listing as it was; one at a stop leaves the
// stop's own number.
TEST(ListingHeld, OtherStopsLeaveTheListingEmpty) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    bool read_fails;  // the prompt's read fails (31, run-time error 162)
    int empty_fails;  // the nth Empty fails with access denied; 0: none
    std::uint32_t status;
    bool emptied;
    int opens;  // the listing's, then the image's
  };
  const Case cases[] = {
      {"a missing image", {"missing.img"}, "", false, 0, 2, true, 2},
      {"a missing image typed", {}, "missing.img\n", false, 0, 2, true, 2},
      {"the prompt's read fails", {}, "a.img\n", true, 0, 162, true, 1},
      {"the emptying fails", {"a.img"}, "", false, 1, 5, false, 1},
      {"the emptying at the stop fails", {}, "a.img\n", true, 1, 162, false, 1},
  };
  const std::string old = "an old listing\r\n";
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files["log.txt"].bytes = old;
    fake.files["a.img"].bytes = SampleImage().Bytes();
    fake.input = c.input;
    if (c.read_fails) fake.FailCall(FakeCall::Read, 1, we::kGenFailure);
    if (c.empty_fails > 0) fake.FailCall(FakeCall::Empty, c.empty_fails, we::kAccessDenied);
    const RunResult run = RunOnFake(fake, c.words);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(fake.files["log.txt"].bytes, c.emptied ? "" : old) << c.what;
    EXPECT_EQ(fake.Calls(FakeCall::Empty), 1) << c.what;
    EXPECT_EQ(fake.Calls(FakeCall::Open), c.opens) << c.what;
  }
}

}  // namespace
}  // namespace imgdir::testing
