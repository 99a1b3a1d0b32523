// The terminal code of the real tool on a pseudo-terminal that the test plays: cursor
// replies held back, typed keys while they are awaited.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "pty_tool.hpp"
#include "run_tool.hpp"

namespace imgdir::e2e {
namespace {

class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsBuild()) GTEST_SKIP() << "the terminal belongs to the POSIX build";
  }
};

// Ctrl-C typed while the tool waits for the terminal's cursor reply ends the run, after
// any number of keys before it; the rest of the input goes with it.
TEST_F(ConsoleOnPty, CtrlCTypedWhileTheReplyIsAwaitedEndsTheRun) {
  for (const std::size_t keys : {10, 511, 520, 1000}) {
    TempDir dir;
    PtyTool tool(dir.Path());
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.Pump(5000, [&] { return tool.Queries() >= 1; })) << keys;
    ASSERT_TRUE(tool.Type(std::string(keys, 'a') + "\x03" + "echo INJECTED\r")) << keys;
    tool.Answer();
    EXPECT_EQ(tool.Wait(5000), 128 + SIGINT) << keys;
    EXPECT_TRUE(tool.SettingsAsAtStart()) << keys;
    EXPECT_EQ(ReadFile(dir / "log.txt"), "") << keys;
  }
}

}  // namespace
}  // namespace imgdir::e2e
