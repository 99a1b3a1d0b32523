// Argument 0 on the real POSIX platform, where the process receives its words already
// split.
#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "runtime/arguments.hpp"

namespace imgdir::runtime {
namespace {

std::string Fetched(std::int32_t n) {
  ShortText text;
  FetchArgument(n, text);
  return std::string(text.View());
}

TEST(PosixArgumentList, ArgumentZeroIsTheRunningProgramsFullPath) {
  platform::Install(platform::Native());
  const char* const argv[] = {"not-the-program", "a b", R"("q")"};
  BuildArgumentList(3, argv);

  ASSERT_EQ(ArgumentCount(), 3);
  const std::string program = Fetched(0);
  EXPECT_TRUE(std::filesystem::path(program).is_absolute()) << program;
  // The file this process was started from, by the name the caller gave execve.
  const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  ASSERT_NE(started, nullptr);
  EXPECT_TRUE(std::filesystem::equivalent(program, started)) << program << " vs " << started;
  EXPECT_EQ(Fetched(1), "a b");
  EXPECT_EQ(Fetched(2), R"("q")");

  ReleaseArgumentList();
}

}  // namespace
}  // namespace imgdir::runtime
