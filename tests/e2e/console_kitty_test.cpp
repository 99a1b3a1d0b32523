// The prompt on a terminal that speaks the kitty keyboard protocol, played by the test
// itself on a pseudo-terminal (PtyTool): it answers the tool's queries, keeps the
// stack of keyboard flags, and types key events in the protocol's forms.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "support/pty_tool.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {
namespace {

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

  // Starts the tool on a terminal that speaks the protocol (terminal_), answering every
  // query, and waits until the tool has pushed its keyboard flags and asked for the
  // cursor after them.
  void StartWithFlagsPushed() {
    terminal_ = std::make_unique<PtyTool>(dir_.Path(), true);
    ASSERT_TRUE(terminal_->Started());
    terminal_->Answer();
    ASSERT_TRUE(terminal_->Pump(10000, [&] {
      return terminal_->Output().find("\x1b[>31u") != std::string::npos &&
             terminal_->Queries() >= 2;
    }));
  }

  TempDir dir_;
  std::unique_ptr<PtyTool> terminal_;  // declared after dir_: the tool goes first
};

TEST_F(ConsoleOnKittyTerminal, AltWithKeypadDigitsTypesACharacterCode) {
  // Alt + keypad 6 5 gives "A", Alt + keypad 1 5 5 gives 0x9B (a C1 control in
  // Latin-1, "›" in the code page): shown and named in UTF-8 as "A›.img", never by the
  // byte 0x9B.
  ASSERT_TRUE(WriteFile(dir_ / "A\xE2\x80\xBA.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ASSERT_NO_FATAL_FAILURE(StartWithFlagsPushed());
  PtyTool& terminal = *terminal_;
  // Pushed, and asked which flags took.
  ASSERT_TRUE(terminal.Pump(10000, [&] {
    return terminal.Output().find("\x1b[>31u\x1b[?u\x1b[6n") != std::string::npos;
  })) << terminal.Output();
  EXPECT_EQ(terminal.FlagsPushed(), 1U);

  const std::string alt_down = "\x1b[57443;3u";
  const std::string alt_up = "\x1b[57443;1:3u";
  const std::string kp6 = Tap("57405", "131");  // Alt and Num Lock
  const std::string kp5 = Tap("57404", "131");
  const std::string kp1 = Tap("57400", "131");
  const std::string right = "\x1b[1;3C\x1b[1;3:3C";  // a cursor key with Alt: keypad 6
  terminal.Type(alt_down + kp6 + kp5 + alt_up);
  terminal.Type(alt_down + kp1 + kp5 + kp5 + alt_up);
  terminal.Type(Tap("46", "1", "46") + Tap("105", "1", "105") + Tap("109") + Tap("103"));  // ".img"
  // A cursor key with Alt counts as its keypad digit: Alt + Right, 5 is "A" again,
  // then Backspace takes it away.
  terminal.Type(alt_down + right + kp5 + alt_up + Tap("127"));
  ASSERT_TRUE(terminal.Pump(10000, [&] {
    const std::string& out = terminal.Output();
    return out.find("A\xE2\x80\xBA.img") != std::string::npos;  // › in UTF-8, never 0x9B
  })) << terminal.Output();
  terminal.Type(Tap("13"));
  EXPECT_EQ(terminal.Wait(), 0);
  // The release of Enter was taken before the flags were popped, not left for the shell.
  EXPECT_EQ(terminal.UnreadInput(), 0);
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
  EXPECT_EQ(terminal.FlagsPushed(), 0U);  // popped again
  EXPECT_TRUE(terminal.SettingsAsAtStart());
  EXPECT_TRUE(OnlyPrintableAndSequences(terminal.Output()));
}

// Ctrl with the cursor keys, in the protocol's forms, does nothing.
TEST_F(ConsoleOnKittyTerminal, CtrlWithCursorKeysIsIgnored) {
  ASSERT_TRUE(WriteFile(dir_ / "aXc", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ASSERT_NO_FATAL_FAILURE(StartWithFlagsPushed());
  PtyTool& terminal = *terminal_;
  const auto cursor = [](const std::string& letter, const std::string& modifiers) {
    return "\x1b[1;" + modifiers + letter + "\x1b[1;" + modifiers + ":3" + letter;
  };
  terminal.Type(Tap("97") + Tap("98") + Tap("99") + cursor("D", "1") + cursor("D", "1"));
  terminal.Type(cursor("C", "5") + Tap("120", "2", "88"));  // Ctrl+Right, then X
  terminal.Type(cursor("D", "5") + cursor("H", "5") + cursor("F", "5"));
  terminal.Type(Tap("57417", "5") + Tap("57423", "5"));  // the keypad's Left and Home
  terminal.Type(Tap("13"));
  EXPECT_EQ(terminal.Wait(), 0);  // aXc opened: 2 for any other name
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
}

TEST_F(ConsoleOnKittyTerminal, CtrlCEndsWithTheFlagsPopped) {
  ASSERT_NO_FATAL_FAILURE(StartWithFlagsPushed());
  PtyTool& terminal = *terminal_;
  terminal.Type(Tap("97") + "\x1b[99;5u");  // a, then Ctrl-C going down
  EXPECT_EQ(terminal.Wait(), 128 + SIGINT);
  EXPECT_EQ(terminal.FlagsPushed(), 0U);
  EXPECT_TRUE(terminal.SettingsAsAtStart());
}

TEST_F(ConsoleOnKittyTerminal, WithoutTheProtocolAltDigitsAreIgnored) {
  ASSERT_TRUE(WriteFile(dir_ / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  PtyTool terminal(dir_.Path(), false);
  ASSERT_TRUE(terminal.Started());
  terminal.Answer();
  ASSERT_TRUE(terminal.Pump(10000, [&] { return terminal.Queries() >= 1; }));
  // Alt + 6, Alt + 5 as a terminal sends them, then Ctrl-A (shown as a glyph, and
  // erased again).
  terminal.Type(
      "\x1b"
      "6\x1b"
      "5sample.img\x01\x7f\rls\r");
  EXPECT_EQ(terminal.Wait(), 0);
  EXPECT_EQ(terminal.UnreadInput(), 3);  // "ls\r", typed after the line, is left for the shell
  EXPECT_FALSE(ReadFile(dir_ / "log.txt").empty());
  EXPECT_EQ(terminal.Output().find("\x1b[>"), std::string::npos);        // nothing pushed
  EXPECT_NE(terminal.Output().find("\xE2\x98\xBA"), std::string::npos);  // ☺
  EXPECT_TRUE(OnlyPrintableAndSequences(terminal.Output()));
  EXPECT_TRUE(terminal.SettingsAsAtStart());
}

}  // namespace
}  // namespace imgdir::e2e
