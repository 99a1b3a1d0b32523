// The prompt on a real terminal: the tool runs in a tmux pane (terminal_pane.hpp), keys
// are typed with send-keys, and the screen is read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_tool.hpp"
#include "support/terminal_pane.hpp"

namespace imgdir::e2e {
namespace {

class ConsoleOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsBuild()) GTEST_SKIP() << "the terminal belongs to the POSIX build";
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (make test installs it)";
    ASSERT_TRUE(WriteFile(dir_ / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  }

  std::string Listing() {
    TempDir reference;
    WriteFile(reference / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE));
    RunTool(reference.Path(), {.args = {"sample.img"}});
    return ReadFile(reference / "log.txt");
  }

  // Starts the tool with no argument in a pane of 80 × 24 (pane_) and waits until its
  // line editor waits for keys after the prompt.
  void StartAtPrompt() {
    pane_ = std::make_unique<Pane>(dir_, 80, 24);
    ASSERT_TRUE(pane_->Started());
    ASSERT_TRUE(pane_->AtPrompt());
  }

  // The run ended with status 0 and listed the sample.
  void ExpectListed(Pane& pane) {
    EXPECT_EQ(pane.Status(), 0);
    EXPECT_EQ(ReadFile(dir_ / "log.txt"), Listing());
  }

  TempDir dir_;
  std::unique_ptr<Pane> pane_;  // declared after dir_: the pane goes first
};

TEST_F(ConsoleOnTerminal, TypedPathIsEditedAndOpened) {
  // The whole prompt, the cursor just after the colon, before any key.
  ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
  Pane& pane = *pane_;
  EXPECT_EQ(pane.Row(0), "Filename:");

  // Overtype from Home; keys that do nothing here; Backspace only at the end.
  pane.Text("xample.imq");
  pane.Keys({"Home", "s",   "Up",  "Down", "PPage", "NPage", "IC",     "DC",    "F1",     "F12",
             "BTab", "C-z", "M-6", "M-5",  "End",   "Left",  "BSpace", "Right", "BSpace", "g"});
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:sample.img"));
  EXPECT_EQ(pane.Cursor(), std::make_pair(19, 0));
  pane.Keys({"Enter"});
  ExpectListed(pane);
  EXPECT_TRUE(pane.SettingsRestored());
  EXPECT_EQ(pane.Row(0), "Filename:sample.img");
  EXPECT_EQ(pane.Row(1), "");  // nothing printed on success
}

TEST_F(ConsoleOnTerminal, EscAndCtrlYClearTheLine) {
  ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
  Pane& pane = *pane_;
  pane.Text("junk");
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:junk"));
  pane.Keys({"Left", "Escape"});  // the Esc stands alone once nothing follows
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:"));
  EXPECT_EQ(pane.Cursor(), std::make_pair(9, 0));
  pane.Text("more junk");
  pane.Keys({"C-y"});
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:"));
  pane.Text("sample.img");
  pane.Keys({"C-s", "KP/", "BSpace", "g", "KPEnter"});
  ExpectListed(pane);
}

// Ctrl with the cursor keys does nothing; Shift with them moves as without. Ctrl-J, a
// line feed, ends the line as Enter does.
TEST_F(ConsoleOnTerminal, CtrlWithCursorKeysIsIgnored) {
  ASSERT_TRUE(WriteFile(dir_ / "aXc", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
  Pane& pane = *pane_;
  pane.Text("abc");
  pane.Keys({"Left", "Left", "C-Right", "X", "C-Left", "C-Home", "C-End"});
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:aXc"));
  EXPECT_EQ(pane.Cursor(), std::make_pair(11, 0));
  pane.Keys({"S-End", "S-Left", "S-Home", "S-Right"});
  ASSERT_TRUE(Eventually([&] { return pane.Cursor() == std::make_pair(10, 0); }));
  pane.Keys({"C-j"});
  ExpectListed(pane);
}

TEST_F(ConsoleOnTerminal, ReportAfterThePromptStartsOnTheNextRow) {
  ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
  Pane& pane = *pane_;
  pane.Text("missing.img");
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.Status(), 2);
  EXPECT_TRUE(pane.SettingsRestored());
  EXPECT_EQ(pane.Row(0), "Filename:missing.img");
  EXPECT_NE(testing::ReportLocation(pane.Row(1), 2), "") << pane.Row(1);
}

TEST_F(ConsoleOnTerminal, CtrlCEndsThePromptAndRestoresTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
  Pane& pane = *pane_;
  pane.Text("abc");
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:abc"));
  pane.Keys({"C-c"});
  EXPECT_EQ(pane.Status(), 128 + SIGINT);
  EXPECT_TRUE(pane.SettingsRestored());
  EXPECT_EQ(pane.Cursor(), std::make_pair(0, 1));  // what follows starts on a new line
  EXPECT_EQ(ReadFile(dir_ / "log.txt"), "");
}

// A paste that holds Ctrl-C: the rest of it is discarded with the line, as a
// terminal's own interrupt key discards it, and never reaches the shell that reads the
// terminal next; also when it is far larger than the terminal holds at once, and comes
// in as the tool reads.
TEST_F(ConsoleOnTerminal, CtrlCInAPasteDiscardsTheRest) {
  std::string comments;  // 100,000 bytes of lines that a shell would take as comments
  while (comments.size() < 100'000) comments += "# " + std::string(97, 'x') + "\r";
  for (const std::string& before : {std::string(), comments}) {
    TempDir dir;
    // A shell that edits its own lines, as an interactive one does: it takes CR as Enter.
    Pane pane(dir, 80, 24, "", "", "exec bash --norc --noprofile -i");
    ASSERT_TRUE(pane.Started());
    ASSERT_TRUE(pane.AtPrompt());
    pane.Paste("abc\x03" + before + "echo INJECTED > injected\r");
    EXPECT_EQ(pane.Status(), 128 + SIGINT) << before.size();
    EXPECT_TRUE(pane.SettingsRestored()) << before.size();
    // The shell runs what is typed after the paste; anything left of the paste first.
    pane.Text("touch typed");
    pane.Keys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return Exists(dir / "typed"); })) << before.size();
    EXPECT_FALSE(Exists(dir / "injected")) << before.size();
  }
}

// Stopped at the prompt and continued: the shell had the terminal in the meantime and
// put its settings back; the edit goes on in raw mode.
TEST_F(ConsoleOnTerminal, ContinuedAfterAStopTheEditGoesOnInRawMode) {
  Pane pane(dir_, 80, 24);
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.AtPrompt());
  pane.Text("sample");
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:sample"));
  const HeldProcess tool = pane.Tool();
  ASSERT_TRUE(tool.Held());
  ASSERT_TRUE(tool.Signal(SIGSTOP));
  pane.RestoreSettingsFromOutside();
  ASSERT_TRUE(Eventually([&] { return !pane.Raw(); }));
  ASSERT_TRUE(tool.Signal(SIGCONT));
  EXPECT_TRUE(Eventually([&] { return pane.Raw(); }));
  pane.Text(".img");
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_TRUE(pane.SettingsRestored());
  EXPECT_EQ(ReadFile(dir_ / "log.txt"), Listing());
}

// The shells whose job control the tool meets: one that puts its own settings on the
// terminal when a job stops, and one that leaves the terminal as the job left it.
const char* const kJobControlShells[] = {"bash --norc --noprofile -i", "dash -i"};

// Starts `shell` in a pane of its own, with the prompt "$ ", and waits at its prompt.
std::unique_ptr<Pane> ShellPane(const TempDir& dir, const std::string& shell) {
  auto pane = std::make_unique<Pane>(dir, 80, 24, "", "exec env PS1='$ ' " + shell + "\n");
  if (!pane->Started() || !pane->AtShellPrompt()) return nullptr;
  return pane;
}

// Types the tool's command at the shell's prompt, then `typed` at the tool's prompt on
// the next row; the tool's process, held (none when it did not come to its prompt).
HeldProcess StartToolFromShell(Pane& pane, const std::string& typed) {
  pane.Text(HeldToolCommand());
  pane.Keys({"Enter"});
  int row = -1;
  if (!Eventually([&] {
        row = pane.Cursor().second;
        return pane.Row(static_cast<std::size_t>(row)) == "Filename:" && pane.Raw();
      })) {
    return {};
  }
  pane.Text(typed);
  if (!pane.ShowsRow(static_cast<std::size_t>(row), "Filename:" + typed)) return {};
  return pane.Tool();
}

// Stopped at the prompt and then ended in the background (as `kill %1` does: TERM,
// then CONT): the tool leaves the terminal to the program in the foreground, its
// settings and what was typed to it.
TEST_F(ConsoleOnTerminal, EndedInTheBackgroundTheToolLeavesTheTerminalAlone) {
  for (const char* shell : kJobControlShells) {
    TempDir dir;
    std::unique_ptr<Pane> pane = ShellPane(dir, shell);
    ASSERT_TRUE(pane) << shell;
    const std::string shell_settings = pane->Settings();

    // Ended while the shell waits at its prompt: the shell's settings stay.
    HeldProcess tool = StartToolFromShell(*pane, "abc");
    ASSERT_TRUE(tool.Held()) << shell;
    ASSERT_TRUE(tool.Signal(SIGSTOP)) << shell;
    ASSERT_TRUE(pane->AtShellPrompt()) << shell;
    pane->SetSettings(shell_settings);  // as the shell does (dash does not)
    ASSERT_TRUE(tool.Signal(SIGTERM)) << shell;
    ASSERT_TRUE(tool.Signal(SIGCONT)) << shell;
    EXPECT_TRUE(Eventually([&] { return tool.Ended(); })) << shell;
    EXPECT_EQ(pane->Settings(), shell_settings) << shell;

    // Ended while another program reads the terminal: that program gets what was typed.
    tool = StartToolFromShell(*pane, "abc");
    ASSERT_TRUE(tool.Held()) << shell;
    ASSERT_TRUE(tool.Signal(SIGSTOP)) << shell;
    ASSERT_TRUE(pane->AtShellPrompt()) << shell;
    pane->SetSettings(shell_settings);
    pane->Text("sleep 2; read x; echo \"got:[$x]\" > got");
    pane->Keys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return pane->HasChild("sleep"); })) << shell;
    pane->Text("hello");
    pane->Keys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return pane->History().find("\nhello\n") != std::string::npos; }))
        << shell;
    ASSERT_TRUE(tool.Signal(SIGTERM)) << shell;
    ASSERT_TRUE(tool.Signal(SIGCONT)) << shell;
    EXPECT_TRUE(Eventually([&] { return tool.Ended(); })) << shell;
    ASSERT_TRUE(Eventually([&] { return !pane->HasChild("sleep"); })) << shell;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!Exists(dir / "got")) {
      pane->Text("lost");  // what was typed before was discarded: the read still waits
      pane->Keys({"Enter"});
    }
    ASSERT_TRUE(Eventually([&] { return Exists(dir / "got"); })) << shell;
    EXPECT_EQ(ReadFile(dir / "got"), "got:[hello]\n") << shell;
  }
}

// Stopped by SIGTTIN from outside while in the foreground: the shell gets its terminal
// back in the state it left it, and after `fg` the edit goes on in raw mode.
TEST_F(ConsoleOnTerminal, StoppedByTtinTheShellGetsItsTerminalBackAndFgGoesOn) {
  for (const char* shell : kJobControlShells) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
    std::unique_ptr<Pane> pane = ShellPane(dir, shell);
    ASSERT_TRUE(pane) << shell;
    const std::string shell_settings = pane->Settings();
    const HeldProcess tool = StartToolFromShell(*pane, "sample");
    ASSERT_TRUE(tool.Held()) << shell;
    ASSERT_TRUE(tool.Signal(SIGTTIN)) << shell;
    ASSERT_TRUE(pane->AtShellPrompt()) << shell;
    EXPECT_EQ(pane->Settings(), shell_settings) << shell;
    const int stopped_row = pane->Cursor().second - 1;  // the shell's report of the stop
    const std::string stopped = pane->Row(static_cast<std::size_t>(stopped_row));
    pane->Text("fg");
    pane->Keys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return pane->Raw(); })) << shell;
    // The shell wrote below the prompt meanwhile: the echo goes on where the cursor is
    // now, and what the shell wrote stays.
    const int row = pane->Cursor().second;
    pane->Text(".img");
    EXPECT_TRUE(pane->ShowsRow(static_cast<std::size_t>(row), ".img")) << shell;
    pane->Keys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return tool.Ended(); })) << shell;
    ASSERT_TRUE(pane->AtShellPrompt()) << shell;
    EXPECT_EQ(pane->Cursor().second, row + 1) << shell;
    EXPECT_EQ(pane->Row(static_cast<std::size_t>(stopped_row)), stopped) << shell;
    EXPECT_EQ(pane->Settings(), shell_settings) << shell;
    pane->Text("echo $? > status");
    pane->Keys({"Enter"});
    EXPECT_EQ(pane->Status(), 0) << shell;
    EXPECT_EQ(ReadFile(dir / "log.txt"), Listing()) << shell;
  }
}

// Started in the background, the tool leaves the terminal to the program in the
// foreground until it is brought there itself: it stops as a program that reads its
// terminal does, whether SIGTTOU is ignored or blocked (either lets a program in the
// background change the terminal's settings), so that neither its settings nor the
// terminal's answer to a query reach the shell; after `fg` the prompt works.
TEST_F(ConsoleOnTerminal, StartedInTheBackgroundTheToolWaitsForTheForeground) {
  const std::string tool = ShellToolCommand();
  const std::string starts[] = {"(trap '' TTOU; exec " + tool + ") &",
                                "env --block-signal=TTOU " + tool + " &"};
  for (const char* shell : kJobControlShells) {
    for (const std::string& start : starts) {
      SCOPED_TRACE(std::string(shell) + ": " + start);
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
      std::unique_ptr<Pane> pane = ShellPane(dir, shell);
      ASSERT_TRUE(pane);
      const std::string shell_settings = pane->Settings();
      pane->Text(start);
      pane->Keys({"Enter"});
      ASSERT_TRUE(pane->AtShellPrompt());
      // The tool stops, as a program that reads its terminal from the background does.
      EXPECT_TRUE(Eventually([&] {
        pane->Text("jobs > jobs");
        pane->Keys({"Enter"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return ReadFile(dir / "jobs").find("Stopped") != std::string::npos;
      })) << ReadFile(dir / "jobs");
      EXPECT_EQ(pane->Settings(), shell_settings);
      pane->Text("echo hel''lo > got");
      pane->Keys({"Enter"});
      EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "got") == "hello\n"; }))
          << ReadFile(dir / "got");
      ASSERT_TRUE(pane->AtShellPrompt());
      pane->Text("fg");
      pane->Keys({"Enter"});
      int row = -1;
      ASSERT_TRUE(Eventually([&] {
        row = pane->Cursor().second;
        return pane->Row(static_cast<std::size_t>(row)) == "Filename:" && pane->Raw();
      }));
      pane->Text("sample.img");
      pane->Keys({"Enter"});
      ASSERT_TRUE(pane->AtShellPrompt());
      EXPECT_EQ(pane->Row(static_cast<std::size_t>(row)), "Filename:sample.img");
      EXPECT_EQ(pane->Settings(), shell_settings);
      pane->Text("echo $? > status");
      pane->Keys({"Enter"});
      EXPECT_EQ(pane->Status(), 0);
      EXPECT_EQ(ReadFile(dir / "log.txt"), Listing());
    }
  }
}

// What is typed after the Enter that ends the path reaches whoever reads the terminal
// next: here lines typed while the shell still waits to start the tool (as during a
// `sleep`), which the shell then runs in order once the tool has read its line.
TEST_F(ConsoleOnTerminal, LinesTypedAfterThePathReachTheShell) {
  for (const char* shell : kJobControlShells) {
    for (const int lines : {1, 2, 50}) {
      SCOPED_TRACE(std::string(shell) + ", " + std::to_string(lines) + " lines");
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
      std::unique_ptr<Pane> pane = ShellPane(dir, shell);
      ASSERT_TRUE(pane);
      const std::string shell_settings = pane->Settings();
      pane->Text("until [ -e go ]; do sleep 0.1; done; " + ShellToolCommand() +
                 "; echo rc=$? > rc");
      pane->Keys({"Enter"});
      std::string typed = "sample.img\r";
      std::string expected;
      for (int k = 1; k <= lines; ++k) {
        typed += "echo " + std::to_string(k) + " >> after\r";
        expected += std::to_string(k) + "\n";
      }
      pane->Paste(typed);
      // All of it is in the terminal's queue (its echo is on the screen) before the tool
      // starts.
      const std::string last = "echo " + std::to_string(lines) + " >> after";
      ASSERT_TRUE(Eventually([&] { return pane->History().find(last) != std::string::npos; }));
      ASSERT_TRUE(WriteFile(dir / "go", ""));
      EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "after") == expected; }))
          << ReadFile(dir / "after");
      EXPECT_EQ(ReadFile(dir / "rc"), "rc=0\n");
      EXPECT_EQ(ReadFile(dir / "log.txt"), Listing());
      ASSERT_TRUE(pane->AtShellPrompt());
      EXPECT_EQ(pane->Settings(), shell_settings);
    }
  }
}

// A line typed while the tool reads its own, right after the path, reaches the next
// reader as its own line: dash runs it (its editor takes only NL as a line's end), and
// so does a `read` after the tool.
TEST_F(ConsoleOnTerminal, LineTypedWhileTheToolReadsReachesTheNextReaderWhole) {
  for (const bool read_after : {false, true}) {
    SCOPED_TRACE(read_after ? "read after the tool" : "dash after the tool");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
    std::unique_ptr<Pane> pane = ShellPane(dir, "dash -i");
    ASSERT_TRUE(pane);
    pane->Text(HeldToolCommand() + (read_after ? "; read x; echo \"$x\" > got" : ""));
    pane->Keys({"Enter"});
    ASSERT_TRUE(Eventually([&] { return pane->Row(pane->Cursor().second) == "Filename:"; }));
    pane->Keys({"sample.img", "Enter", "echo L1 >> lines", "Enter"});
    if (read_after) {
      EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "got") == "echo L1 >> lines\n"; }))
          << ReadFile(dir / "got");
    } else {
      EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "lines") == "L1\n"; }))
          << ReadFile(dir / "lines");
      ASSERT_TRUE(pane->AtShellPrompt());
      pane->Keys({"echo L2 >> lines", "Enter"});
      EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "lines") == "L1\nL2\n"; }))
          << ReadFile(dir / "lines");
    }
    EXPECT_EQ(ReadFile(dir / "log.txt"), Listing());
  }
}

TEST_F(ConsoleOnTerminal, SignalsWhileEditingRestoreTheTerminal) {
  struct Case {
    int signal_number;
    int status;
  };
  const Case cases[] = {
      {SIGTERM, 128 + SIGTERM},
      {SIGHUP, 128 + SIGHUP},
      {SIGINT, 128 + SIGINT},
      {SIGQUIT, 128 + SIGQUIT},
      {SIGUSR1, 128 + SIGUSR1},
      // The signals of processor faults, sent with kill: no fault of the tool's.
      {SIGSEGV, 128 + SIGSEGV},
      {SIGBUS, 128 + SIGBUS},
      {SIGFPE, 128 + SIGFPE},
      {SIGILL, 128 + SIGILL},
      // A real-time signal, the first and the last.
      {SIGRTMIN, 128 + SIGRTMIN},
      {SIGRTMAX, 128 + SIGRTMAX},
  };
  for (const Case& c : cases) {
    // qemu-user keeps the host's real-time signals for its own use and the guest's:
    // one sent to it from outside does not reach the tool as that signal.
    if (c.signal_number >= SIGRTMIN && UnderLauncher()) continue;
    TempDir dir;
    Pane pane(dir, 80, 24, "", "ulimit -c 0\n");  // no core file from SIGQUIT
    ASSERT_TRUE(pane.Started());
    ASSERT_TRUE(pane.AtPrompt()) << c.signal_number;
    pane.Text("ab");
    ASSERT_TRUE(pane.ShowsRow(0, "Filename:ab"));
    const HeldProcess tool = pane.Tool();
    ASSERT_TRUE(tool.Held()) << c.signal_number;
    ASSERT_TRUE(tool.Signal(c.signal_number)) << c.signal_number;
    EXPECT_EQ(pane.Status(), c.status) << c.signal_number;
    EXPECT_TRUE(pane.SettingsRestored()) << c.signal_number;
    EXPECT_EQ(pane.History().find("Runtime error"), std::string::npos) << c.signal_number;
  }
}

// Signals that the shell ignored before it started the tool stay ignored while the
// line is edited: the handler set with raw mode gives the earlier action back at once.
TEST_F(ConsoleOnTerminal, SignalsIgnoredWhenStartedStayIgnoredWhileEditing) {
  Pane pane(dir_, 80, 24, "", "trap '' TERM USR2\n");
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.AtPrompt());
  pane.Text("ab");
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:ab"));
  const HeldProcess tool = pane.Tool();
  ASSERT_TRUE(tool.Held());
  ASSERT_TRUE(tool.Signal(SIGTERM));
  ASSERT_TRUE(tool.Signal(SIGUSR2));
  pane.Text("c");
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:abc"));
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.Status(), 2);
  EXPECT_TRUE(pane.SettingsRestored());
}

TEST_F(ConsoleOnTerminal, LineWrapsAndTheScreenScrolls) {
  // Four lines of other output first: the prompt starts on the last row.
  Pane pane(dir_, 20, 5, "", "printf 'one\\ntwo\\nthree\\nfour\\n'\n");
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.AtPrompt(4));
  pane.Text("abcdefghijk");  // the k goes into the last column: the screen scrolls at once
  ASSERT_TRUE(pane.ShowsRow(3, "Filename:abcdefghijk"));
  EXPECT_EQ(pane.Row(0), "two");
  EXPECT_EQ(pane.Row(4), "");
  EXPECT_EQ(pane.Cursor(), std::make_pair(0, 4));
  pane.Text("lm");
  ASSERT_TRUE(pane.ShowsRow(4, "lm"));
  // Erasing goes back over the wrap.
  pane.Keys({"BSpace", "BSpace", "BSpace"});
  ASSERT_TRUE(pane.ShowsRow(3, "Filename:abcdefghij"));
  EXPECT_EQ(pane.Row(4), "");
  EXPECT_EQ(pane.Cursor(), std::make_pair(19, 3));
  pane.Text("KL");
  ASSERT_TRUE(pane.ShowsRow(4, "L"));
  EXPECT_EQ(pane.Row(3), "Filename:abcdefghijK");
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.Status(), 2);
  // What scrolled off the top went to the scroll-back, in order.
  const std::string history = pane.History();
  EXPECT_NE(history.find("one\ntwo\nthree\nfour\nFilename:abcdefghijK\nL\nRuntime error 2"),
            std::string::npos)
      << history;
}

// A line taller than the screen: at 20 × 6, "Filename:" and the 254 characters kept of
// 300 typed take 14 rows. Home goes back to the first character's column on the top
// row, and Enter leaves the line shown once: its first rows in the scroll-back, the
// rest on the screen, none of it echoed again.
TEST_F(ConsoleOnTerminal, LineTallerThanTheScreenIsShownOnce) {
  ASSERT_TRUE(WriteFile(dir_ / std::string(254, 'x'), ReadFile(IMGDIR_SAMPLE_IMAGE)));
  Pane pane(dir_, 20, 6);
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.AtPrompt());
  pane.Text(std::string(300, 'x'));
  ASSERT_TRUE(Eventually([&] { return pane.Cursor() == std::make_pair(3, 5); }));
  pane.Keys({"Home"});
  EXPECT_TRUE(Eventually([&] { return pane.Cursor() == std::make_pair(9, 0); }));
  pane.Keys({"Enter"});
  ExpectListed(pane);
  std::string line = "Filename:" + std::string(11, 'x') + "\n";
  for (int row = 0; row < 12; ++row) line += std::string(20, 'x') + "\n";
  line += "xxx\n";
  const std::string history = pane.History();
  EXPECT_NE(history.find(line), std::string::npos) << history;
  EXPECT_EQ(std::count(history.begin(), history.end(), 'x'), 254) << history;

  // Erased back to 4 characters, whose row has scrolled away: the line comes down to
  // the top row, its 4 characters in their columns, and what is typed next shows.
  TempDir again;
  ASSERT_TRUE(WriteFile(again / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ASSERT_TRUE(WriteFile(again / "xxxxyz", ReadFile(IMGDIR_SAMPLE_IMAGE)));
  Pane erased(again, 20, 6);
  ASSERT_TRUE(erased.Started());
  ASSERT_TRUE(erased.AtPrompt());
  erased.Text(std::string(300, 'x'));
  ASSERT_TRUE(Eventually([&] { return erased.Cursor() == std::make_pair(3, 5); }));
  erased.Keys({"-N", "250", "BSpace"});
  erased.Text("yz");
  EXPECT_TRUE(erased.ShowsRow(0, std::string(9, ' ') + "xxxxyz"));
  EXPECT_EQ(erased.Cursor(), std::make_pair(15, 0));
  erased.Keys({"Enter"});
  EXPECT_EQ(erased.Status(), 0);
  EXPECT_EQ(ReadFile(again / "log.txt"), Listing());
}

// Enter with the edit position on the first row of a line that wrapped: what follows
// starts on the row after the whole line, which stays on the screen.
TEST_F(ConsoleOnTerminal, EnterAfterMovingBackOnAWrappedLine) {
  Pane pane(dir_, 80, 24);
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.AtPrompt());
  pane.Text(std::string(78, 'x') + "yz");
  ASSERT_TRUE(pane.ShowsRow(1, "xxxxxxxyz"));
  pane.Keys({"Home"});
  ASSERT_TRUE(Eventually([&] { return pane.Cursor() == std::make_pair(9, 0); }));
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.Status(), 2);
  EXPECT_EQ(pane.Row(0), "Filename:" + std::string(71, 'x'));
  EXPECT_EQ(pane.Row(1), "xxxxxxxyz");
  EXPECT_EQ(pane.Row(2).rfind("Runtime error 2 at $", 0), 0U) << pane.Row(2);
}

// The window resized while the line is typed, narrower and wider: the echo goes on
// where the cursor now is and wraps at the window's new edge; Home, the arrows, End and
// Backspace move over the line as the terminal now shows it, and Enter leaves it shown
// once, the report on the row after it. (tmux reflows its lines on a resize, as most
// terminals do: the line's rows stay one line.)
TEST_F(ConsoleOnTerminal, WindowResizedWhileTypingShowsTheLineOnce) {
  const std::string first = "abcdefghijklmnopqrstuvwxyz";
  const std::string then = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string line = first + then;
  line[0] = '#';
  struct Case {
    int columns, rows, new_columns, new_rows;
  };
  for (const Case c : {Case{80, 24, 20, 10}, Case{20, 10, 80, 24}}) {
    const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows) + " to " +
                             std::to_string(c.new_columns) + "x" + std::to_string(c.new_rows);
    SCOPED_TRACE(size);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / line, ReadFile(IMGDIR_SAMPLE_IMAGE)));
    Pane pane(dir, c.columns, c.rows);
    ASSERT_TRUE(pane.Started());
    ASSERT_TRUE(pane.AtPrompt());
    pane.Text(first);
    ASSERT_TRUE(Eventually([&] { return pane.BeforeCursor(first.size()) == first; }));
    pane.Resize(c.new_columns, c.new_rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the tool reads it again
    pane.Text(then);
    ASSERT_TRUE(Eventually([&] { return pane.BeforeCursor(10) == then.substr(then.size() - 10); }));
    pane.Keys({"Home", "#", "Right", "Left", "End", "BSpace", "Z"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first character's cell: on the top row (or above it, in the scroll-back).
    pane.Keys({"Home"});
    EXPECT_TRUE(Eventually([&] { return pane.Cursor() == std::make_pair(10 - 1, 0); }))
        << pane.Cursor().first << " " << pane.Cursor().second;
    pane.Keys({"Enter"});
    EXPECT_EQ(pane.Status(), 0);
    std::string shown = "Filename:";
    shown += line;
    for (std::size_t k = static_cast<std::size_t>(c.new_columns); k < shown.size();
         k += static_cast<std::size_t>(c.new_columns) + 1) {
      shown.insert(k, 1, '\n');
    }
    const std::string history = pane.History();
    // The rows from the second on (the first may have gone to the scroll-back as the
    // window narrowed, unchanged since), and no more below them.
    std::string rows = shown.substr(shown.find('\n') + 1);
    rows.append(2, '\n');
    EXPECT_NE(history.find(rows), std::string::npos) << history;
    for (const char once : {'b', 'z', 'Z'}) {
      EXPECT_EQ(std::count(history.begin(), history.end(), once), 1) << once << "\n" << history;
    }
  }
}

TEST_F(ConsoleOnTerminal, ControlBytesShowAsGlyphsAndTextIsNamedAsTyped) {
  // The image under a name typed as Ctrl-A, Tab, Ω, é, ☃ and Ctrl-\: the control bytes
  // show as glyphs, the characters that the code page lacks (Ω, ☃) as "?", and the name
  // is opened in UTF-8, as typed. Beside it lies a file of the code page's bytes for the
  // characters that it has, which is not opened.
  const std::string name = "\x01\t\xCE\xA9\xC3\xA9\xE2\x98\x83\x1C";
  ASSERT_TRUE(WriteFile(dir_ / name, ReadFile(IMGDIR_SAMPLE_IMAGE)));
  ASSERT_TRUE(WriteFile(dir_ / "\x01\t\xE9\x1C", "no image"));
  ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
  Pane& pane = *pane_;
  pane.Keys({"C-a", "Tab"});
  pane.Text("\xCE\xA9\xC3\xA9\xE2\x98\x83");  // Ω é ☃
  pane.Keys({"C-\\"});
  ASSERT_TRUE(pane.ShowsRow(0, "Filename:\xE2\x98\xBA\xE2\x97\x8B?\xC3\xA9?\xE2\x88\x9F"));
  EXPECT_EQ(pane.Cursor(), std::make_pair(15, 0));
  pane.Keys({"Enter"});
  ExpectListed(pane);
}

TEST_F(ConsoleOnTerminal, InputNotATerminalIsReadAsAStream) {
  Pane pane(dir_, 80, 24, "", "echo sample.img | ");
  ASSERT_TRUE(pane.Started());
  EXPECT_EQ(pane.Status(), 0);  // no key is waited for
  EXPECT_EQ(pane.Row(0), "Filename:");
  EXPECT_EQ(ReadFile(dir_ / "log.txt"), Listing());
  EXPECT_TRUE(pane.SettingsRestored());
}

TEST_F(ConsoleOnTerminal, OutputNotATerminalShowsNothing) {
  Pane pane(dir_, 80, 24, "> out.txt");
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(Eventually([&] { return pane.Raw(); }));
  pane.Text("sample.img");
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.Status(), 0);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "");
  EXPECT_EQ(pane.Row(0), "");  // neither the prompt nor the echo
  EXPECT_EQ(ReadFile(dir_ / "log.txt"), Listing());
  EXPECT_TRUE(pane.SettingsRestored());
}

}  // namespace
}  // namespace imgdir::e2e
