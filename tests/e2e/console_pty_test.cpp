// The terminal code of the real tool on a pseudo-terminal that the test plays: cursor
// replies held back, typed keys while they are awaited.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pty_plan.hpp"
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

// A terminal that never answers: the prompt comes within the one wait for the answer
// (2 s, however many signals come meanwhile), where the cursor stands (no move before
// it: its place is unknown), and the terminal is not asked again; the echo goes on
// from there without placing the cursor anywhere.
TEST_F(ConsoleOnPty, ASilentTerminalGetsThePromptInTimeWhereTheCursorStands) {
  for (const bool storm : {false, true}) {
    SCOPED_TRACE(storm ? "SIGWINCH every 100 ms" : "no signal");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
    PtyTool tool(dir.Path());
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.Pump(5000, [&] { return tool.Queries() >= 1; }));
    const auto asked = std::chrono::steady_clock::now();
    const auto prompted = [&] { return tool.Output().find("Filename:") != std::string::npos; };
    while (!prompted() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(6)) {
      tool.Pump(100, prompted);
      if (storm) kill(tool.Pid(), SIGWINCH);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(prompted());
    EXPECT_LT(waited.count(), 2000 + 700);  // the wait, and room for a loaded machine
    const std::string output = tool.Output();
    const std::string before = output.substr(0, output.find("Filename:"));
    EXPECT_EQ(before, "\x1b[?u\x1b[6n") << ::testing::PrintToString(before);
    ASSERT_TRUE(tool.Type("sample.img\r"));
    EXPECT_EQ(tool.Wait(5000), 0);
    EXPECT_FALSE(ReadFile(dir / "log.txt").empty());
    EXPECT_EQ(tool.Queries(), 1U);
    EXPECT_EQ(tool.Output().find('H'), std::string::npos)
        << ::testing::PrintToString(tool.Output());
    EXPECT_TRUE(tool.SettingsAsAtStart());
  }
}

// A paste that holds Ctrl-C and goes on far beyond what the terminal holds at once: its
// rest comes in as the tool reads, and all of it is discarded, none left for the shell.
TEST_F(ConsoleOnPty, PasteAfterCtrlCIsDiscardedWhole) {
  for (const std::size_t size : {3'000, 20'000, 100'000}) {
    TempDir dir;
    PtyTool tool(dir.Path());
    ASSERT_TRUE(tool.Started());
    tool.Answer();
    ASSERT_TRUE(
        tool.Pump(5000, [&] { return tool.Output().find("Filename:") != std::string::npos; }));
    EXPECT_TRUE(tool.Type("abc\x03" + std::string(size, 'x') + "\recho INJECTED\r")) << size;
    EXPECT_EQ(tool.Wait(5000), 128 + SIGINT) << size;
    EXPECT_EQ(tool.UnreadInput(), 0) << size;
    EXPECT_TRUE(tool.SettingsAsAtStart()) << size;
  }
}

// The tool on a terminal whose replies come late, in parts, after other bytes, slowly
// (1 to 3 s), in the 8-bit form or not at all, with keys typed while they are awaited
// and signals sent meanwhile, the window resized and SIGWINCH sent while the line is
// typed, the editing keys, the path and its Enter typed while the answer is awaited;
// one in four speaks the kitty keyboard protocol; one in six has the whole line typed
// before the tool starts; some name the listing itself as the image. Whatever the
// terminal does: the run never waits longer than its time-outs, Ctrl-C always ends it,
// no key typed after the reply is lost (the typed line names the file that is listed),
// the image is never changed, the screen shows the line once where the prompt began,
// the bytes typed after the finishing Enter reach the next reader as typed, with Enter
// as their line end and no answer among them, and the terminal's settings are always
// restored, the kitty flags popped (pty_plan.hpp). IMGDIR_PTY_SECONDS runs it longer
// (4 s by default), IMGDIR_PTY_SEED repeats a run and IMGDIR_PTY_EVENTS draws only
// the events it names (see EventKinds).
TEST_F(ConsoleOnPty, AnyRepliesTypeAheadAndSignals) {
  const char* seconds_text = std::getenv("IMGDIR_PTY_SECONDS");
  const char* seed_text = std::getenv("IMGDIR_PTY_SEED");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 4;
  const auto seed = seed_text != nullptr
                        ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10))
                        : static_cast<std::uint32_t>(std::random_device{}());
  const EventKinds kinds = EventKinds::FromText(std::getenv("IMGDIR_PTY_EVENTS"));
  SCOPED_TRACE("IMGDIR_PTY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  TempDir dir;
  const std::string image = ReadFile(IMGDIR_SAMPLE_IMAGE);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int runs = 0;
  while (std::chrono::steady_clock::now() < end || runs == 0) {
    const Plan plan = Draw(random, kinds);
    RunAndCheck(dir.Path(), plan, image);
    ++runs;
    std::remove((dir / plan.line).c_str());
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d runs, seed %u\n", runs, seed);
}

}  // namespace
}  // namespace imgdir::e2e
