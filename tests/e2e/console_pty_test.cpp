// The terminal code of the real tool on a pseudo-terminal that the test plays: cursor
// replies held back, typed keys while they are awaited.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pty_tool.hpp"
#include "run_tool.hpp"
#include "support/image_builder.hpp"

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

// A terminal that never answers, resized (SIGWINCH) at the prompt: the cursor's place
// stays unknown, and every move relative to where the output has put it. Keys typed
// during the wait for the answer are echoed with no move placing the cursor anywhere;
// a line typed after the signal wraps after the prompt's row is full (not as though the
// prompt were not there), so that Home goes back up that row to the first character.
TEST_F(ConsoleOnPty, ASilentTerminalKeepsTheCursorUnknownWhateverTheSignals) {
  const std::string typed(75, 'x');
  for (const bool typed_in_the_wait : {true, false}) {
    SCOPED_TRACE(typed_in_the_wait ? "typed during the wait" : "typed after the prompt");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", ReadFile(IMGDIR_SAMPLE_IMAGE)));
    std::string edited = typed;
    edited[0] = '#';
    ASSERT_TRUE(WriteFile(dir / edited, ReadFile(IMGDIR_SAMPLE_IMAGE)));
    PtyTool tool(dir.Path());
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.Pump(5000, [&] { return tool.Queries() >= 1; }));
    if (typed_in_the_wait) {
      ASSERT_TRUE(tool.Type("samp"));
    }
    kill(tool.Pid(), SIGWINCH);
    ASSERT_TRUE(
        tool.Pump(5000, [&] { return tool.Output().find("Filename:") != std::string::npos; }));
    if (typed_in_the_wait) {
      ASSERT_TRUE(tool.Type("le.img\r"));
    } else {
      kill(tool.Pid(), SIGWINCH);
      tool.Pump(300);
      ASSERT_TRUE(tool.Type(typed));
      tool.Pump(300);
      const std::size_t before_home = tool.Output().size();
      ASSERT_TRUE(tool.Type("\x1b[H"));
      tool.Pump(300);
      // 71 characters fill the prompt's row, 4 go on the next: Home goes up a row and
      // right to the column after the prompt.
      EXPECT_EQ(tool.Output().substr(before_home), "\x1b[1A\x1b[5C")
          << ::testing::PrintToString(tool.Output().substr(before_home));
      ASSERT_TRUE(tool.Type("#\r"));
    }
    EXPECT_EQ(tool.Wait(5000), 0);
    EXPECT_FALSE(ReadFile(dir / "log.txt").empty());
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

// The listing that the tool writes for `image`.
std::string ListingOf(const std::string& image) {
  TempDir reference;
  WriteFile(reference / "x.img", image);
  RunTool(reference.Path(), {.args = {"x.img"}});
  return ReadFile(reference / "log.txt");
}

// A name typed at the prompt opens the file of the name the user sees: in a UTF-8
// locale the typed characters in UTF-8, one that the code page lacks included (its
// echo is "?"); in a single-byte locale the bytes as the terminal sent them. Beside each
// image lies another, named as the typed name would be without that character or in
// the other encoding: that one is never listed.
TEST_F(ConsoleOnPty, ATypedNameOpensTheFileTheUserNamed) {
  struct Case {
    const char* what;
    const char* lang;
    std::string typed;  // the image's name, typed
    std::string other;  // another image's name
    std::string shown;  // the echo after the prompt
  };
  const Case cases[] = {
      {"\xCE\xA9, outside the code page", "C.UTF-8",
       "a\xCE\xA9"
       "b.img",
       "ab.img", "a?b.img"},
      {"an emoji", "en_US.UTF-8", "x\xF0\x9F\x98\x80.img", "x.img", "x?.img"},
      {"\xC3\xA9, in the code page", "C.UTF-8", "\xC3\xA9.img", "\xE9.img", "\xC3\xA9.img"},
      {"\xE2\x82\xAC, the code page's 0x80", "C.UTF-8", "\xE2\x82\xAC.img", "\x80.img",
       "\xE2\x82\xAC.img"},
      {"\xC3\xA9 in Latin-1", "de_DE.ISO-8859-1", "\xE9.img", "\xC3\xA9.img", "\xE9.img"},
      {"\xC3\xBC in Latin-1", "C", "\xFC.img", "u.img", "\xFC.img"},
  };
  const std::string named = testing::ImageBuilder().File(0, 0, "NAMED", "COM").Bytes();
  const std::string other = testing::ImageBuilder().File(0, 0, "OTHER", "COM").Bytes();
  const std::string listing = ListingOf(named);
  ASSERT_NE(listing, ListingOf(other));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / c.typed, named));
    ASSERT_TRUE(WriteFile(dir / c.other, other));
    PtyTool tool(dir.Path(), false, {}, c.lang);
    ASSERT_TRUE(tool.Started());
    tool.Answer();
    ASSERT_TRUE(
        tool.Pump(5000, [&] { return tool.Output().find("Filename:") != std::string::npos; }));
    ASSERT_TRUE(tool.Type(c.typed));
    const std::string echo = "Filename:" + c.shown;
    EXPECT_TRUE(tool.Pump(5000, [&] { return tool.Output().find(echo) != std::string::npos; }))
        << ::testing::PrintToString(tool.Output());
    ASSERT_TRUE(tool.Type("\r"));
    EXPECT_EQ(tool.Wait(5000), 0);
    EXPECT_EQ(ReadFile(dir / "log.txt"), listing);
    EXPECT_EQ(ReadFile(dir / c.other), other);
  }
}

// How the terminal answers the tool's first cursor query.
enum class Reply { Prompt, Late, Split, AfterGarbage, Missing, MissingThenLate };

// One run: what the terminal and the user do, drawn at random.
struct Plan {
  Reply reply = Reply::Prompt;
  int delay_ms = 0;          // before a late reply, between the parts of a split one
  std::string typed_ahead;   // typed while the reply is held back
  int signal_number = 0;     // sent while the reply is held back (0: none)
  std::string typed_after;   // typed once the reply is in, before Enter
  bool interrupted = false;  // the typed-ahead keys hold Ctrl-C
  bool kitty = false;        // the terminal speaks the kitty keyboard protocol
  // Lines typed after the Enter that ends the path, which belong to whoever reads the
  // terminal next; and whether the path, its Enter and these were all typed before
  // the tool started (as while the shell still ran something else).
  std::string typed_beyond;
  bool line_first = false;
};

// Sequences a terminal may send that are no key and no cursor report: other replies.
const char* const kGarbage[] = {"\x1b[?62;22c", "\x1b[>1;10;0c", "\x1b[0n", "\x1b[?1;2$y",
                                "\x1b[?0u"};

std::string Letters(std::mt19937& random, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) text += static_cast<char>('a' + random() % 26);
  return text;
}

Plan Draw(std::mt19937& random) {
  Plan plan;
  const Reply replies[] = {Reply::Prompt,       Reply::Late,    Reply::Split,
                           Reply::AfterGarbage, Reply::Missing, Reply::MissingThenLate};
  // A missing reply costs the tool's whole wait: one run in eight.
  plan.reply = random() % 8 == 0 ? replies[4 + random() % 2] : replies[random() % 4];
  plan.delay_ms = static_cast<int>(random() % 150);
  // Mostly within a line, sometimes beyond the line and the queue of typed-ahead keys.
  const std::size_t ahead = random() % 4 == 0 ? random() % 1200 : random() % 120;
  plan.typed_ahead = Letters(random, ahead);
  if (random() % 5 == 0) {
    plan.typed_ahead.insert(random() % (ahead + 1), 1, '\x03');
    plan.interrupted = true;
  }
  const int signals[] = {0, 0, 0, SIGCONT, SIGWINCH, SIGTSTP, SIGSTOP, SIGTERM};
  plan.signal_number = signals[random() % std::size(signals)];
  plan.typed_after = Letters(random, 1 + random() % 40);
  plan.kitty = random() % 4 == 0;
  for (std::size_t lines = random() % 4; lines > 0; --lines) {
    plan.typed_beyond += Letters(random, random() % 20) + "\r";
  }
  if (random() % 6 == 0) {
    // Nothing is held back then: the line is there before any question.
    plan.line_first = true;
    plan.typed_ahead.clear();
    plan.signal_number = 0;
    plan.interrupted = false;
    plan.reply = Reply::Prompt;
  }
  return plan;
}

std::string Describe(const Plan& plan) {
  return "reply " + std::to_string(static_cast<int>(plan.reply)) + ", delay " +
         std::to_string(plan.delay_ms) + " ms, " + std::to_string(plan.typed_ahead.size()) +
         " typed ahead" + (plan.interrupted ? " with Ctrl-C" : "") + ", signal " +
         std::to_string(plan.signal_number) + ", " + std::to_string(plan.typed_after.size()) +
         " typed after, " + std::to_string(plan.typed_beyond.size()) + " beyond" +
         (plan.line_first ? ", all typed first" : "") + (plan.kitty ? ", kitty" : "");
}

// What is typed before the tool starts.
std::string TypedFirst(const Plan& plan) {
  return plan.line_first ? plan.typed_after + "\r" + plan.typed_beyond : "";
}

// Plays the terminal for one run of `plan`; the checks are the caller's. `asked`: the
// questions the tool had made when the last keys were typed.
int Play(PtyTool& tool, const Plan& plan, std::size_t& asked) {
  if (plan.line_first) {
    tool.Answer();
    return tool.Wait(8000);
  }
  if (!tool.Pump(5000, [&] { return tool.Queries() >= 1; })) return -2;
  tool.Type(plan.typed_ahead);
  if (plan.signal_number == SIGSTOP) {
    kill(tool.Pid(), SIGSTOP);
    tool.Pump(plan.delay_ms);
    kill(tool.Pid(), SIGCONT);
  } else if (plan.signal_number != 0) {
    kill(tool.Pid(), plan.signal_number);
  }
  const std::string reply = "\x1b[1;1R";
  switch (plan.reply) {
    case Reply::Prompt:
      tool.Type(reply);
      break;
    case Reply::Late:
      tool.Pump(plan.delay_ms * 10);
      tool.Type(reply);
      break;
    case Reply::Split:
      tool.Type(reply.substr(0, 2));
      tool.Pump(plan.delay_ms);
      tool.Type(reply.substr(2, 2));
      tool.Pump(plan.delay_ms);
      tool.Type(reply.substr(4));
      break;
    case Reply::AfterGarbage:
      tool.Type(kGarbage[plan.delay_ms % std::size(kGarbage)]);
      tool.Type(reply);
      break;
    case Reply::Missing:
      break;
    case Reply::MissingThenLate:
      // After the tool has given up waiting: a report in the middle of the edit, or
      // the answer to the query it makes then.
      tool.Pump(2500);
      tool.Type(reply);
      break;
  }
  if (plan.reply != Reply::Missing) tool.AnsweredByHand();
  // Any later query (the kitty flags that took, a cursor read again after a stop or a
  // resize) is answered.
  tool.Answer(reply);
  // The tool has gone quiet (a cursor read again after a stop or a resize, answered)
  // before the rest of the line, its Enter and the lines after it are typed.
  for (std::size_t seen = ~std::size_t{0}; seen != tool.Output().size();) {
    seen = tool.Output().size();
    tool.Pump(150);
  }
  asked = tool.Queries();
  tool.Type(plan.typed_after + "\r" + plan.typed_beyond);
  return tool.Wait(8000);
}

// The tool on a terminal whose replies come late, in parts, after other bytes or not at
// all, with keys typed while they are awaited and signals sent meanwhile; one in four
// speaks the kitty keyboard protocol; one in six has the whole line typed before the
// tool starts. Whatever the terminal does: the run never waits longer than its
// time-outs, Ctrl-C always ends it, no key typed after the reply is lost (the typed
// line names the file that is listed), the bytes typed after the finishing Enter are
// left unread for the next reader, and the terminal's settings are always restored,
// the kitty flags popped. IMGDIR_PTY_SECONDS runs it longer
// (4 s by default) and IMGDIR_PTY_SEED repeats a run.
TEST_F(ConsoleOnPty, AnyRepliesTypeAheadAndSignals) {
  const char* seconds_text = std::getenv("IMGDIR_PTY_SECONDS");
  const char* seed_text = std::getenv("IMGDIR_PTY_SEED");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 4;
  const auto seed = seed_text != nullptr
                        ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10))
                        : static_cast<std::uint32_t>(std::random_device{}());
  SCOPED_TRACE("IMGDIR_PTY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  TempDir dir;
  const std::string image = ReadFile(IMGDIR_SAMPLE_IMAGE);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int runs = 0;
  while (std::chrono::steady_clock::now() < end || runs == 0) {
    const Plan plan = Draw(random);
    SCOPED_TRACE(Describe(plan));
    // The line the tool must have read: what was typed, as far as a line holds.
    const std::string line = (plan.typed_ahead + plan.typed_after).substr(0, 254);
    ASSERT_TRUE(WriteFile(dir / line, image));
    WriteFile(dir / "log.txt", "");
    PtyTool tool(dir.Path(), plan.kitty, TypedFirst(plan));
    ASSERT_TRUE(tool.Started());
    std::size_t asked = 0;
    const int status = Play(tool, plan, asked);
    ++runs;
    if (plan.signal_number == SIGTERM && plan.interrupted) {
      // Whichever came first ends it.
      EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << status;
    } else if (plan.signal_number == SIGTERM) {
      EXPECT_EQ(status, 128 + SIGTERM);
    } else if (plan.interrupted) {
      EXPECT_EQ(status, 128 + SIGINT);
    } else {
      EXPECT_EQ(status, 0) << ::testing::PrintToString(tool.Output().substr(0, 400));
      EXPECT_FALSE(ReadFile(dir / "log.txt").empty());
      // Bytes after the finishing Enter belong to the next reader: none was read, and
      // none is when the line waits before the tool starts. (Not held to it: a question
      // that went out as they were typed, whose answer comes after them and is read
      // with them; and a terminal that reports key releases, which is read for them
      // after the Enter: it sends every key in the protocol's form then, no text for a
      // shell.)
      if (!plan.kitty && (plan.line_first || tool.Queries() == asked)) {
        EXPECT_EQ(tool.UnreadInput(), static_cast<int>(plan.typed_beyond.size()));
      }
    }
    EXPECT_TRUE(tool.SettingsAsAtStart());
    EXPECT_EQ(tool.FlagsPushed(), 0U);
    std::remove((dir / line).c_str());
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d runs, seed %u\n", runs, seed);
}

}  // namespace
}  // namespace imgdir::e2e
