// What the run-time keeps and lets pass of the platform's failures, on the in-memory
// platform.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.hpp"
#include "runtime/byte_file.hpp"
#include "runtime/io_result.hpp"
#include "runtime/text_file.hpp"
#include "support/image_builder.hpp"

namespace imgdir::runtime {
namespace {

using platform::FakeCall;
using platform::FakePlatform;
namespace we = platform::winerr;

// A close that fails after everything was written loses nothing: no result, and the
// handle is gone all the same.
TEST(IoFailure, AFailedCloseIsLetPass) {
  FakePlatform fake;
  platform::Install(fake);
  g_io_result = 0;
  fake.files["a.img"].bytes = std::string(64, 'x');
  fake.FailCall(FakeCall::Close, 1, we::kGenFailure);
  fake.FailCall(FakeCall::Close, 2, we::kDiskFull);

  ByteFile image;
  ShortText name;
  name.Assign("a.img", 5);
  OpenByteFile(image, name);
  char block[32];
  ReadBlock(image, block, sizeof block);
  CloseByteFile(image);
  EXPECT_EQ(g_io_result, 0);

  TextFile listing;
  CreateText(listing, "log.txt");
  WriteText(listing, "A.COM");
  EndLine(listing);
  CloseText(listing);
  EXPECT_EQ(g_io_result, 0);
  EXPECT_EQ(fake.files["log.txt"].bytes, testing::Line("A.COM"));
  EXPECT_EQ(fake.Calls(FakeCall::Close), 2);
  EXPECT_EQ(fake.open_handles, 0);
}

// Every failed write ends as 101; the platform's failure stays beside it, and a write
// that moved too little without failing leaves none.
TEST(IoFailure, AShortWriteKeepsWhatThePlatformSaid) {
  struct Row {
    bool shorten;
    std::uint32_t value;
    std::uint32_t kept_code;
    const char* kept_call;
  };
  const Row rows[] = {
      {false, we::kAccessDenied, we::kAccessDenied, "write"},
      {false, we::kDiskFull, we::kDiskFull, "write"},
      {true, 3, 0, ""},
  };
  for (const Row& row : rows) {
    FakePlatform fake;
    platform::Install(fake);
    g_io_result = 0;
    g_last_failure = platform::Failure{};
    if (row.shorten) {
      fake.ShortenCall(FakeCall::Write, 1, row.value);
    } else {
      fake.FailCall(FakeCall::Write, 1, row.value);
    }
    TextFile listing;
    CreateText(listing, "log.txt");
    WriteText(listing, "A.COM");
    CloseText(listing);
    EXPECT_EQ(g_io_result, rte::kShortWrite) << row.value;
    EXPECT_EQ(g_last_failure.code, row.kept_code) << row.value;
    EXPECT_STREQ(g_last_failure.call, row.kept_call) << row.value;
    g_io_result = 0;
  }
}

}  // namespace
}  // namespace imgdir::runtime
