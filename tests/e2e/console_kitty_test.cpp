// The prompt on a terminal that speaks the kitty keyboard protocol, played by the test
// itself on a pseudo-terminal: it answers the tool's queries, keeps the stack of
// keyboard flags, and types key events in the protocol's forms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "run_tool.hpp"

namespace imgdir::e2e {
namespace {

class ScriptedTerminal {
 public:
  // `kitty`: whether the terminal answers the keyboard flags query.
  ScriptedTerminal(const TempDir& dir, bool kitty) : kitty_(kitty) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string name = ptsname(master_);
    // Held open by the test too, so that its settings can be read after the run.
    slave_ = open(name.c_str(), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    tcgetattr(slave_, &initial_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int tty = open(name.c_str(), O_RDWR);  // the controlling terminal
      dup2(tty, STDIN_FILENO);
      dup2(tty, STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-kitty", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      signal(SIGINT, SIG_DFL);
      std::vector<std::string> command = ToolCommand();
      std::vector<char*> argv;
      argv.reserve(command.size() + 1);
      for (std::string& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }

  ~ScriptedTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  [[nodiscard]] bool Started() const { return pid_ > 0; }

  void Send(const std::string& bytes) {
    [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
  }

  // Runs the terminal until `done` holds for what the tool wrote, or the tool ends.
  bool Until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(output_)) {
      if (status_ != kRunning || std::chrono::steady_clock::now() > deadline) return false;
      Step();
    }
    return true;
  }

  // The exit status once the tool has ended (1000 + signal when a signal ended it).
  int Wait() {
    Until([&](const std::string&) { return status_ != kRunning; });
    return status_;
  }

  [[nodiscard]] const std::string& Output() const { return output_; }
  [[nodiscard]] std::size_t FlagsPushed() const { return stack_.size(); }
  [[nodiscard]] int CursorQueries() const { return cursor_queries_; }

  // Bytes typed that no one has read: what the shell would get after the tool.
  [[nodiscard]] int UnreadInput() const {
    int count = -1;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }

  // The terminal's settings are those it had before the tool ran.
  [[nodiscard]] bool SettingsRestored() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag &&
           now.c_lflag == initial_.c_lflag && now.c_cflag == initial_.c_cflag;
  }

 private:
  static constexpr int kRunning = -1;

  void Step() {
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
    }
    Answer();
    int status = 0;
    if (status_ == kRunning && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      // What it wrote last.
      for (pollfd more{master_, POLLIN, 0}; poll(&more, 1, 0) > 0;) {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        output_.append(buffer, static_cast<std::size_t>(n));
      }
      Answer();
    }
  }

  // Answers the queries in what the tool wrote, in order, and keeps the flag stack.
  void Answer() {
    while (true) {
      const std::size_t esc = output_.find("\x1b[", scanned_);
      if (esc == std::string::npos) {
        scanned_ = output_.size();
        return;
      }
      std::size_t end = esc + 2;
      while (end < output_.size() && !(output_[end] >= 0x40 && output_[end] <= 0x7E)) ++end;
      if (end >= output_.size()) {
        scanned_ = esc;  // the rest has not come yet
        return;
      }
      const std::string body = output_.substr(esc + 2, end - esc - 1);
      scanned_ = end + 1;
      if (body == "6n") {
        ++cursor_queries_;
        Send("\x1b[1;1R");
      } else if (kitty_ && body == "?u") {
        Send("\x1b[?" + std::to_string(stack_.empty() ? 0 : stack_.back()) + "u");
      } else if (kitty_ && body.size() >= 2 && body[0] == '>' && body.back() == 'u') {
        stack_.push_back(static_cast<unsigned>(std::atoi(body.c_str() + 1)));
      } else if (kitty_ && body == "<u") {
        if (!stack_.empty()) stack_.pop_back();
      }
    }
  }

  bool kitty_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = kRunning;
  termios initial_{};
  std::string output_;
  std::size_t scanned_ = 0;
  std::vector<unsigned> stack_;
  int cursor_queries_ = 0;
};

// A key going down, with the text it gives, and coming up again, in the protocol's form.
std::string Tap(const std::string& key, const std::string& modifiers = "1",
                const std::string& text = "") {
  return "\x1b[" + key + ";" + modifiers + (text.empty() ? "" : ";" + text) + "u\x1b[" + key + ";" +
         modifiers + ":3u";
}

// What the tool wrote holds no control byte but the Esc of a control sequence and the
// line feed that scrolls, and no C1 control in its UTF-8.
::testing::AssertionResult OnlyPrintableAndSequences(const std::string& output) {
  for (std::size_t k = 0; k < output.size(); ++k) {
    const auto byte = static_cast<unsigned char>(output[k]);
    if (byte == 0x1B) {
      if (k + 1 >= output.size() || output[k + 1] != '[') {
        return ::testing::AssertionFailure() << "an Esc that begins no CSI at " << k;
      }
    } else if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
      return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << k;
    } else if (byte == 0xC2 && k + 1 < output.size() &&
               static_cast<unsigned char>(output[k + 1]) < 0xA0) {
      return ::testing::AssertionFailure() << "a C1 control at " << k;
    }
  }
  return ::testing::AssertionSuccess();
}

class ConsoleOnKittyTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsBuild()) GTEST_SKIP() << "the terminal belongs to the POSIX build";
  }
  TempDir dir_;
};

TEST_F(ConsoleOnKittyTerminal, AltWithKeypadDigitsTypesACharacterCode) {
  // Alt + keypad 6 5 gives "A", Alt + keypad 1 5 5 gives 0x9B (a C1 control in
  // Latin-1, "›" in the code page): the image's name is "A", 0x9B, ".img".
  ASSERT_TRUE(WriteFile(dir_ / "A\x9B.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ScriptedTerminal terminal(dir_, true);
  ASSERT_TRUE(terminal.Started());
  // Pushed, and asked which flags took.
  ASSERT_TRUE(terminal.Until([&](const std::string& out) {
    return out.find("\x1b[>31u\x1b[?u\x1b[6n") != std::string::npos &&
           terminal.CursorQueries() >= 2;
  }));
  EXPECT_EQ(terminal.FlagsPushed(), 1U);

  const std::string alt_down = "\x1b[57443;3u";
  const std::string alt_up = "\x1b[57443;1:3u";
  const std::string kp6 = Tap("57405", "131");  // Alt and Num Lock
  const std::string kp5 = Tap("57404", "131");
  const std::string kp1 = Tap("57400", "131");
  const std::string right = "\x1b[1;3C\x1b[1;3:3C";  // a cursor key with Alt: keypad 6
  terminal.Send(alt_down + kp6 + kp5 + alt_up);
  terminal.Send(alt_down + kp1 + kp5 + kp5 + alt_up);
  terminal.Send(Tap("46", "1", "46") + Tap("105", "1", "105") + Tap("109") + Tap("103"));  // ".img"
  // A cursor key with Alt counts as its keypad digit: Alt + Right, 5 is "A" again,
  // then Backspace takes it away.
  terminal.Send(alt_down + right + kp5 + alt_up + Tap("127"));
  ASSERT_TRUE(terminal.Until([](const std::string& out) {
    return out.find("A\xE2\x80\xBA.img") != std::string::npos;  // › in UTF-8, never 0x9B
  })) << terminal.Output();
  terminal.Send(Tap("13"));
  EXPECT_EQ(terminal.Wait(), 0);
  // The release of Enter was taken before the flags were popped, not left for the shell.
  EXPECT_EQ(terminal.UnreadInput(), 0);
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
  EXPECT_EQ(terminal.FlagsPushed(), 0U);  // popped again
  EXPECT_TRUE(terminal.SettingsRestored());
  EXPECT_TRUE(OnlyPrintableAndSequences(terminal.Output()));
}

// Ctrl with the cursor keys, in the protocol's forms, does nothing.
TEST_F(ConsoleOnKittyTerminal, CtrlWithCursorKeysIsIgnored) {
  ASSERT_TRUE(WriteFile(dir_ / "aXc", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ScriptedTerminal terminal(dir_, true);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.Until([&](const std::string& out) {
    return out.find("\x1b[>31u") != std::string::npos && terminal.CursorQueries() >= 2;
  }));
  const auto cursor = [](const std::string& letter, const std::string& modifiers) {
    return "\x1b[1;" + modifiers + letter + "\x1b[1;" + modifiers + ":3" + letter;
  };
  terminal.Send(Tap("97") + Tap("98") + Tap("99") + cursor("D", "1") + cursor("D", "1"));
  terminal.Send(cursor("C", "5") + Tap("120", "2", "88"));  // Ctrl+Right, then X
  terminal.Send(cursor("D", "5") + cursor("H", "5") + cursor("F", "5"));
  terminal.Send(Tap("57417", "5") + Tap("57423", "5"));  // the keypad's Left and Home
  terminal.Send(Tap("13"));
  EXPECT_EQ(terminal.Wait(), 0);  // aXc opened: 2 for any other name
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
}

TEST_F(ConsoleOnKittyTerminal, CtrlCEndsWithTheFlagsPopped) {
  ScriptedTerminal terminal(dir_, true);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.Until([&](const std::string& out) {
    return out.find("\x1b[>31u") != std::string::npos && terminal.CursorQueries() >= 2;
  }));
  terminal.Send(Tap("97") + "\x1b[99;5u");  // a, then Ctrl-C going down
  EXPECT_EQ(terminal.Wait(), 1000 + SIGINT);
  EXPECT_EQ(terminal.FlagsPushed(), 0U);
  EXPECT_TRUE(terminal.SettingsRestored());
}

TEST_F(ConsoleOnKittyTerminal, WithoutTheProtocolAltDigitsAreIgnored) {
  ASSERT_TRUE(WriteFile(dir_ / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ScriptedTerminal terminal(dir_, false);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.Until([&](const std::string&) { return terminal.CursorQueries() >= 1; }));
  // Alt + 6, Alt + 5 as a terminal sends them, then Ctrl-A (shown as a glyph, and
  // erased again).
  terminal.Send(
      "\x1b"
      "6\x1b"
      "5sample.img\x01\x7f\rls\r");
  EXPECT_EQ(terminal.Wait(), 0);
  EXPECT_EQ(terminal.UnreadInput(), 3);  // "ls\r", typed after the line, is left for the shell
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
  EXPECT_EQ(terminal.Output().find("\x1b[>"), std::string::npos);        // nothing pushed
  EXPECT_NE(terminal.Output().find("\xE2\x98\xBA"), std::string::npos);  // ☺
  EXPECT_TRUE(OnlyPrintableAndSequences(terminal.Output()));
  EXPECT_TRUE(terminal.SettingsRestored());
}

}  // namespace
}  // namespace imgdir::e2e
