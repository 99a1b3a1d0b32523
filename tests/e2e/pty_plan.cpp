#include "pty_plan.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "support/run_tool.hpp"

namespace imgdir::e2e {

namespace {

// Sequences a terminal may send that are no key and no cursor report: other replies.
const char* const kGarbage[] = {"\x1b[?62;22c", "\x1b[>1;10;0c", "\x1b[0n", "\x1b[?1;2$y",
                                "\x1b[?0u"};

ReportForm FormOf(Reply reply) {
  if (reply == Reply::EightBit) return ReportForm::Csi8;
  if (reply == Reply::EightBitUtf8) return ReportForm::Csi8Utf8;
  return ReportForm::Csi7;
}

std::string KeysOf(const Plan& plan) {
  std::string keys;
  for (const Step& step : plan.steps) {
    if (step.kind == Step::Kind::Keys) keys += step.keys;
  }
  return keys;
}

// What is typed before the tool starts.
std::string TypedFirst(const Plan& plan) {
  return plan.line_first ? KeysOf(plan) + "\r" + plan.typed_beyond : "";
}

// What stood when the Enter and the lines beyond were typed: the questions the tool had
// made; whether one of them was not answered yet; how long before the last was made.
struct AtEnter {
  std::size_t asked = 0;
  bool unanswered = false;
  long long since_ms = -1;
  void Take(const PtyTool& tool) {
    asked = tool.Queries();
    unanswered = tool.Unanswered();
    since_ms = tool.SinceLastQueryMs();
  }
};

// Plays the terminal for one run of `plan` up to the tool's end.
int Play(PtyTool& tool, const Plan& plan, AtEnter& at_enter) {
  const ReportForm form = FormOf(plan.reply);
  if (plan.line_first) {
    tool.AnswerTruly();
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
  if (plan.enter_in_wait) {
    at_enter.Take(tool);
    tool.Type(KeysOf(plan) + "\r");
  }
  const std::string report = tool.TrueReport(form);
  bool by_hand = true;
  switch (plan.reply) {
    case Reply::Prompt:
    case Reply::EightBit:
    case Reply::EightBitUtf8:
      tool.Type(report);
      break;
    case Reply::Late:
      tool.Pump(plan.delay_ms * 10);
      tool.Type(report);
      break;
    case Reply::Split:
      tool.Type(report.substr(0, 2));
      tool.Pump(plan.delay_ms);
      tool.Type(report.substr(2, 2));
      tool.Pump(plan.delay_ms);
      tool.Type(report.substr(4));
      break;
    case Reply::AfterGarbage:
      tool.Type(kGarbage[plan.delay_ms % std::size(kGarbage)]);
      tool.Type(report);
      break;
    case Reply::Missing:
    case Reply::Slow:
      by_hand = false;
      break;
    case Reply::MissingThenLate:
      // After the tool has given up waiting: a report in the middle of the edit, or
      // the answer to the query it makes then.
      tool.Pump(2500);
      tool.Type(report);
      break;
  }
  if (by_hand) tool.AnsweredByHand();
  if (plan.reply != Reply::Missing) {
    // Every query from now on (and a slow terminal's first) is answered with where the
    // cursor stood, as this terminal answers.
    tool.AnswerTruly(form, plan.reply == Reply::Slow ? plan.delay_ms : 0);
  }
  if (plan.enter_in_wait) return tool.Wait(15000);
  // The tool has gone quiet (a cursor read again after a stop or a resize, answered)
  // before the rest of the line, its Enter and the lines after it are typed.
  // Stopped by a shell with job control, the tool is continued first: keys typed
  // during the stop are the shell's.
  if (plan.job_control && plan.signal_number == SIGTSTP) tool.Pump(PtyTool::kStoppedMs + 100);
  for (std::size_t seen = ~std::size_t{0}; seen != tool.Output().size() || tool.AnswersDue();) {
    seen = tool.Output().size();
    tool.Pump(150);
  }
  for (const Step& step : plan.steps) {
    if (step.kind == Step::Kind::Keys) {
      tool.Type(step.keys);
    } else if (step.kind == Step::Kind::Resize) {
      // Once what was typed is shown, as a window is resized between keys: what the
      // tool writes while a resize is under way it cannot place. A question not answered
      // holds the echo until its answer, or until the tool has given it up (2 s).
      while (tool.Unanswered() && tool.SinceLastQueryMs() < 2200) tool.Pump(50);
      for (std::size_t seen = ~std::size_t{0}; seen != tool.Output().size();) {
        seen = tool.Output().size();
        tool.Pump(100);
      }
      tool.Resize(step.columns, step.rows);
    } else if (step.kind == Step::Kind::Winch) {
      kill(-tool.Pid(), SIGWINCH);  // its process group, whose leader the test started
    } else {
      tool.Pump(step.ms);
    }
  }
  at_enter.Take(tool);
  if (plan.beyond_after_ms > 0) {
    tool.Type("\r");
    tool.Pump(plan.beyond_after_ms);
    tool.Type(plan.typed_beyond);
  } else {
    tool.Type("\r" + plan.typed_beyond);
  }
  return tool.Wait(15000);
}

// The bytes a canonical reader gets for `typed`: each Enter a line's end.
std::string AsRead(std::string typed) {
  for (char& c : typed) {
    if (c == '\r') c = '\n';
  }
  return typed;
}

// The bytes of a cursor report in its forms, and the caret form of Esc of its echo.
constexpr const char* kAnswerBytes = "\x1b[0123456789;R\xc2\x9b";

// Whether `got` is `typed`; with `answer_may_follow`, then bytes of answers only; with
// `first_may_go`, with or without `typed`'s first byte.
bool ReadsAsTyped(const std::string& got, const std::string& typed, bool answer_may_follow,
                  bool first_may_go) {
  for (const std::string& want :
       {typed, first_may_go && !typed.empty() ? typed.substr(1) : typed}) {
    if (got == want) return true;
    if (answer_may_follow && got.starts_with(want) &&
        got.find_first_not_of(kAnswerBytes, want.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

void RunAndCheck(const std::string& folder, const Plan& plan, const std::string& image) {
  SCOPED_TRACE(Describe(plan));
  const std::string listing = folder + "/log.txt";
  const std::string image_path = plan.names_listing ? listing : folder + "/" + plan.line;
  ASSERT_TRUE(WriteFile(image_path, image));
  if (!plan.names_listing) WriteFile(listing, "");
  PtyTool tool(folder, plan.kitty, TypedFirst(plan), plan.columns, plan.rows, "C.UTF-8",
               plan.job_control);
  ASSERT_TRUE(tool.Started());
  AtEnter at_enter;
  const int status = Play(tool, plan, at_enter);
  // Keys typed behind the finishing Enter while a question was not answered: its answer
  // comes behind them, and the tool cannot take it without taking them (a question that
  // went out as they were typed too). The terminal echoes it after the line, as it would
  // for the next program, and the next reader gets it after them. When 5 to 16 bytes come
  // at once within 4 s of the question (of them, or of them and the answer), the tool
  // reads the first to tell it from an answer, and that key is lost (docs/reliability.md).
  const bool keys_behind = !plan.kitty && !plan.line_first && !plan.enter_in_wait &&
                           !plan.typed_beyond.empty() && at_enter.unanswered;
  const std::size_t beyond = plan.typed_beyond.size();
  const bool ended_by_signal = plan.signal_number == SIGTERM || plan.interrupted;
  if (plan.signal_number == SIGTERM && plan.interrupted) {
    // Whichever came first ends it.
    EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << status;
  } else if (plan.signal_number == SIGTERM) {
    EXPECT_EQ(status, 128 + SIGTERM);
  } else if (plan.interrupted) {
    EXPECT_EQ(status, 128 + SIGINT);
  } else if (plan.names_listing) {
    // Refused: the image would be the listing.
    EXPECT_TRUE(status > 0 && status < 128) << status;
  } else {
    EXPECT_EQ(status, 0) << ::testing::PrintToString(tool.Output().substr(0, 400));
    EXPECT_FALSE(ReadFile(listing).empty());
  }
  // The image is never emptied, nor changed.
  EXPECT_TRUE(ReadFile(image_path) == image) << image_path;
  if (plan.read_screen && !ended_by_signal && !plan.names_listing) {
    // The screen shows the prompt and the line once, from where the prompt began, and
    // the cursor at the start of a row after it, where the next program's output goes.
    const testing::VtScreen& screen = tool.Screen();
    const std::string shown = "Filename:" + plan.line;
    const std::string& output = tool.Output();
    const std::string seen = screen.Picture() + "written last: " +
                             ::testing::PrintToString(output.substr(
                                 output.size() - std::min<std::size_t>(output.size(), 600)));
    // A question that went out as the Enter and the lines after it were typed, or that was
    // not answered when they were, is answered behind them, once the tool has gone: the
    // terminal echoes that answer (`^[[1;1R`) after the line, and the cursor stands after
    // it. Only in those runs is the echo allowed, and only an answer's bytes in it.
    const bool answered_after =
        !plan.kitty && !plan.line_first && (tool.Queries() != at_enter.asked || keys_behind);
    std::string text = screen.Text();
    if (answered_after && text.size() > shown.size() && text.starts_with(shown) &&
        text.find_first_not_of(" ^[0123456789;R\xc2\x9b", shown.size()) == std::string::npos) {
      text.resize(shown.size());
    }
    EXPECT_EQ(text, shown) << seen;
    const std::size_t last_row = (shown.size() - 1) / screen.Columns();
    if (!answered_after) {
      EXPECT_EQ(screen.CursorColumn(), 0U) << seen;
    }
    EXPECT_TRUE(screen.CursorLine() == last_row + 1 || screen.CursorLine() == last_row + 2)
        << screen.CursorLine() << "\n"
        << seen;
  }
  EXPECT_TRUE(tool.SettingsAsAtStart());
  EXPECT_EQ(tool.FlagsPushed(), 0U);
  if (ended_by_signal) return;
  // Every answer the terminal gives has come before the next program reads.
  tool.Pump(6000, [&] { return !tool.AnswersDue(); });
  if (plan.enter_in_wait) {
    at_enter.Take(tool);
    tool.Type(plan.typed_beyond);  // by the user of the shell, after the tool
  }
  // Bytes after the finishing Enter belong to the next reader: none was read, and none
  // is when the line waits before the tool starts; nothing follows them but the answers
  // that come behind them (above). (Not held to it: a terminal that reports key releases,
  // which is read for them after the Enter: it sends every key in the protocol's form
  // then, no text for a shell.)
  if (plan.kitty) return;
  const bool asked_after = !plan.line_first && tool.Queries() != at_enter.asked;
  const bool answer_may_follow = keys_behind || asked_after;
  // (Fewer than 5 count too: the answer may come in with them, in one piece.)
  const bool first_may_go =
      answer_may_follow && beyond <= 16 && (asked_after || at_enter.since_ms < 4000);
  if (!plan.enter_in_wait) {
    const int unread = tool.UnreadInput();
    EXPECT_TRUE(unread == static_cast<int>(beyond) ||
                (first_may_go && unread == static_cast<int>(beyond) - 1) ||
                (answer_may_follow && unread > static_cast<int>(beyond)))
        << unread;
  }
  // A canonical reader (a shell's `read`) gets them as typed, each Enter a line's end,
  // and nothing else: no answer to the tool's questions.
  const std::string got = tool.NextReaderReads();
  EXPECT_TRUE(ReadsAsTyped(got, AsRead(plan.typed_beyond), answer_may_follow, first_may_go))
      << ::testing::PrintToString(got) << " for " << ::testing::PrintToString(plan.typed_beyond);
}

}  // namespace imgdir::e2e
