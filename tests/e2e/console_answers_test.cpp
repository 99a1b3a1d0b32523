// The terminal's answers and the keys typed after the line, on a pseudo-terminal that
// the test plays: what is left for the next reader, answers that come late or in other
// forms, and a question written to a terminal that is not the one read.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/pty_tool.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {
namespace {

class AnswersOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsBuild()) GTEST_SKIP() << "the terminal belongs to the POSIX build";
    ASSERT_TRUE(WriteFile(dir_ / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  }
  TempDir dir_;
};

bool Prompted(const PtyTool& tool) {
  return tool.Output().find("Filename:") != std::string::npos;
}

// A line typed after the path, while the tool still reads the terminal, reaches the next
// reader with Enter as its line end (NL), as it would without the tool: whether the
// terminal answered the cursor query, or never does and the keys come during the wait.
TEST_F(AnswersOnPty, EnterTypedAfterThePathIsALineEndForTheNextReader) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the terminal answers" : "a silent terminal");
    std::remove((dir_ / "log.txt").c_str());
    PtyTool tool(dir_.Path());
    ASSERT_TRUE(tool.Started());
    if (answers) {
      tool.Answer();
      ASSERT_TRUE(tool.Pump(5000, [&] { return Prompted(tool); }));
    } else {
      ASSERT_TRUE(tool.Pump(5000, [&] { return tool.Queries() >= 1; }));
    }
    ASSERT_TRUE(tool.Type("sample.img\recho L1 >> lines\r"));
    EXPECT_EQ(tool.Wait(8000), 0);
    EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
    EXPECT_TRUE(tool.SettingsAsAtStart());
    EXPECT_EQ(tool.TakeUnreadInput(), "echo L1 >> lines\n");
  }
}

// An answer that comes after the tool's own wait for it (2 s), once the path has been
// typed, is taken by the tool before it gives the terminal back; what is typed after
// it reaches the next reader whole.
TEST_F(AnswersOnPty, ALateAnswerNeverReachesTheNextReader) {
  for (const char* reply : {"\x1b[1;1R", "\x1b[?0u\x1b[3;10R",
                            "\x9b"
                            "5;1R"}) {
    SCOPED_TRACE(::testing::PrintToString(reply));
    std::remove((dir_ / "log.txt").c_str());
    PtyTool tool(dir_.Path());
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.Pump(5000, [&] { return tool.Queries() >= 1; }));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(tool.Type("sample.img\r"));
    tool.Pump(2500);
    tool.Answer(reply);
    const int status = tool.Wait(8000);
    const auto ended = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
    EXPECT_EQ(tool.TakeUnreadInput(), "");
    // Ended soon after the answer: within the bound (4 s), not at it.
    EXPECT_LT(ended, std::chrono::milliseconds(3900));
  }
}

// However the terminal sends its answer (the 8-bit CSI, in Latin-1 or in UTF-8, without
// its Esc, padded beyond any key's length), no byte of it becomes part of the path.
TEST_F(AnswersOnPty, NoByteOfAnAnswerEntersThePath) {
  const std::string padded = "\x1b[" + std::string(70, '0') + "1;" + std::string(70, '0') + "1R";
  for (const std::string& reply : {std::string("\x9b"
                                               "1;1R"),
                                   std::string("\xc2\x9b"
                                               "1;1R"),
                                   std::string("[1;1R"), std::string("\x1b[?0u[1;1R"), padded,
                                   "\x9b" + std::string(80, '0') + "1;1R"}) {
    SCOPED_TRACE(::testing::PrintToString(reply));
    std::remove((dir_ / "log.txt").c_str());
    PtyTool tool(dir_.Path());
    ASSERT_TRUE(tool.Started());
    tool.Answer(reply);
    ASSERT_TRUE(tool.Pump(5000, [&] { return Prompted(tool); }));
    ASSERT_TRUE(tool.Type("sample.img\r"));
    EXPECT_EQ(tool.Wait(8000), 0);
    EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
    EXPECT_EQ(tool.TakeUnreadInput(), "");
  }
}

// Reads `fd` until `timeout_ms` pass or it has no writer left.
std::string Drain(int fd, int timeout_ms) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Standard output on another terminal than standard input (`imgdir > /dev/pts/N`): its
// answer would go to the program that reads that terminal, so it is asked nothing. The
// prompt and the echo go there all the same, and the run goes on at once.
TEST_F(AnswersOnPty, AnOutputTerminalThatIsNotReadIsAskedNothing) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int read_master = -1, read_slave = -1, shown_master = -1, shown_slave = -1;
  ASSERT_EQ(openpty(&read_master, &read_slave, nullptr, nullptr, &size), 0);
  ASSERT_EQ(openpty(&shown_master, &shown_slave, nullptr, nullptr, &size), 0);
  const pid_t pid = testing::StartProcess({
      .command = ToolCommand(),
      .folder = dir_.Path(),
      .set_environment = {"TERM=xterm", "LANG=C.UTF-8"},
      .in_child =
          [&] {
            close(read_master);
            close(shown_master);
            if (login_tty(read_slave) != 0) return 125;
            dup2(shown_slave, STDOUT_FILENO);
            close(shown_slave);
            return 0;
          },
  });
  ASSERT_GT(pid, 0);
  close(read_slave);
  close(shown_slave);
  std::string shown = Drain(shown_master, 500);
  const std::string typed = "sample.img\r";
  EXPECT_EQ(write(read_master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  shown += Drain(shown_master, 1500);
  int status = -1;
  for (int tries = 0; tries < 100 && waitpid(pid, &status, WNOHANG) == 0; ++tries) {
    poll(nullptr, 0, 50);
  }
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(read_master);
  close(shown_master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(shown.find("Filename:sample.img"), std::string::npos)
      << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.find("\x1b[6n"), std::string::npos) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.find("\x1b[?u"), std::string::npos) << ::testing::PrintToString(shown);
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
}

}  // namespace
}  // namespace imgdir::e2e
