/*
 * Draws random plans for the terminal tests and turns them into text. Draw picks the reply to the
 * tool's question, the delays, the keys typed ahead, a signal, the window sizes and a run of key
 * and event steps. What it may draw is limited by the EventKinds that FromText reads from a comma
 * list. After the last change to the keys, SetLine replays them through EditLine to fill in the
 * line the plan expects. Describe writes a plan as one line for failure messages.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "pty_plan.hpp"

namespace imgdir::e2e {

namespace {

// When the edit kind is on, one of these is put at a random place in about one chunk in three.
const char* const kEditKeys[] = {kHome, kEnd, kLeft, kRight, kBackspace};
// EditLine drops bytes past this position, so a run of 1,199 letters typed ahead still yields a
// line of 254 bytes.
constexpr std::size_t kLongestLine = 254;

// Lowercase letters only, so no drawn byte is taken for an escape sequence, Backspace or Ctrl-C.
std::string Letters(std::mt19937& random, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) text += static_cast<char>('a' + random() % 26);
  return text;
}

Step Keys(std::string keys) {
  Step step;
  step.keys = std::move(keys);
  return step;
}

// Only the keys of the steps, in one step: where nothing can happen between them.
std::vector<Step> KeysOnly(const std::vector<Step>& steps) {
  std::string keys;
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::Keys) keys += step.keys;
  }
  return {Keys(keys)};
}

}  // namespace

EventKinds EventKinds::FromText(const char* text) {
  EventKinds kinds;
  if (text == nullptr || *text == '\0') return kinds;
  // Commas at both ends let a name match only a whole item: ",resize,edit," contains ",edit,",
  // while a search for ",slow," finds nothing inside another word.
  const std::string list = std::string(",") + text + ",";
  const auto has = [&](const char* name) {
    return list.find(std::string(",") + name + ",") != std::string::npos;
  };
  kinds.resize = has("resize");
  kinds.winch = has("winch");
  kinds.silent = has("silent");
  kinds.slow = has("slow");
  kinds.eight_bit = has("8bit");
  kinds.edit = has("edit");
  kinds.enter = has("enter");
  kinds.listing = has("listing");
  return kinds;
}

// ESC [ and the byte after it count as one key, and the loop skips all three bytes; only H, F, D
// and C move the position. Backspace erases only at the end of the line, a letter typed inside the
// line overwrites instead of inserting, and Ctrl-C changes nothing. For example, "abc" followed by
// two Left keys and "x" becomes "axc".
void EditLine(std::string& line, std::size_t& position, const std::string& keys) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys.compare(k, 2, "\x1b[") == 0 && k + 2 < keys.size()) {
      const char key = keys[k + 2];
      k += 2;
      if (key == 'H') position = 0;
      if (key == 'F') position = line.size();
      if (key == 'D' && position > 0) --position;
      if (key == 'C' && position < line.size()) ++position;
    } else if (keys[k] == '\x7f') {
      if (position > 0 && position == line.size()) line.erase(--position);
    } else if (keys[k] != '\x03' && position < kLongestLine) {
      if (position == line.size()) {
        line += keys[k];
      } else {
        line[position] = keys[k];
      }
      ++position;
    }
  }
}

// Starts from an empty line on each call, so calling it again after the steps change gives the
// line for the new steps alone.
void SetLine(Plan& plan) {
  plan.line.clear();
  std::size_t position = 0;
  EditLine(plan.line, position, plan.typed_ahead);
  for (const Step& step : plan.steps) {
    if (step.kind == Step::Kind::Keys) EditLine(plan.line, position, step.keys);
  }
}

Plan Draw(std::mt19937& random, const EventKinds& kinds) {
  Plan plan;
  std::vector<Reply> quick = {Reply::Prompt, Reply::Late, Reply::Split, Reply::AfterGarbage};
  if (kinds.eight_bit) quick.insert(quick.end(), {Reply::EightBit, Reply::EightBitUtf8});
  // Those that cost the tool's whole wait, or more: one run in six.
  std::vector<Reply> slow;
  if (kinds.silent) slow.insert(slow.end(), {Reply::Missing, Reply::MissingThenLate});
  if (kinds.slow) slow.push_back(Reply::Slow);
  // When any slow reply is allowed, one draw in six takes one of them; every other draw takes a
  // quick reply.
  plan.reply = !slow.empty() && random() % 6 == 0 ? slow[random() % slow.size()]
                                                  : quick[random() % quick.size()];
  plan.delay_ms = static_cast<int>(random() % 150);
  // A slow reply waits 1,000 to 3,000 ms.
  if (plan.reply == Reply::Slow) plan.delay_ms = 1000 + static_cast<int>(random() % 2001);
  // Mostly within a line, sometimes beyond the line and the queue of typed-ahead keys.
  const std::size_t ahead = random() % 4 == 0 ? random() % 1200 : random() % 120;
  plan.typed_ahead = Letters(random, ahead);
  if (random() % 5 == 0) {
    // The Ctrl-C may land anywhere, even after the last letter, since the position runs up to
    // ahead.
    plan.typed_ahead.insert(random() % (ahead + 1), 1, '\x03');
    plan.interrupted = true;
  }
  // Three entries in eight send no signal.
  const int signals[] = {0, 0, 0, SIGCONT, SIGWINCH, SIGTSTP, SIGSTOP, SIGTERM};
  plan.signal_number = signals[random() % std::size(signals)];
  plan.kitty = random() % 4 == 0;
  if (kinds.resize && random() % 3 == 0) {
    plan.columns = 20 + static_cast<unsigned>(random() % 81);
    plan.rows = 5 + static_cast<unsigned>(random() % 26);
  }
  // One to four chunks of 1 to 20 letters, each followed by a resize, a SIGWINCH or a pause of
  // under 200 ms.
  for (std::size_t chunks = 1 + random() % 4; chunks > 0; --chunks) {
    std::string keys = Letters(random, 1 + random() % 20);
    if (kinds.edit && random() % 3 == 0) {
      keys.insert(random() % (keys.size() + 1), kEditKeys[random() % std::size(kEditKeys)]);
    }
    plan.steps.push_back(Keys(keys));
    Step event;
    if (kinds.resize && random() % 3 == 0) {
      event.kind = Step::Kind::Resize;
      event.columns = 20 + static_cast<unsigned>(random() % 81);
      event.rows = 5 + static_cast<unsigned>(random() % 26);
    } else if (kinds.winch && random() % 4 == 0) {
      event.kind = Step::Kind::Winch;
    } else {
      event.kind = Step::Kind::Pause;
      event.ms = static_cast<int>(random() % 200);
    }
    plan.steps.push_back(event);
  }
  for (std::size_t lines = random() % 4; lines > 0; --lines) {
    plan.typed_beyond += Letters(random, random() % 20) + "\r";
  }
  if (kinds.enter && random() % 5 == 0) {
    plan.enter_in_wait = true;
    // The pauses and events between chunks are dropped, so all the keys go out at once.
    plan.steps = KeysOnly(plan.steps);
    // Bytes that are no key between the Enter and the answer, or an answer in pieces
    // whose first ("\x1b[", as Alt+[ sends) comes alone: the tool cannot tell them from
    // keys typed after the line, which end its wait for the answer.
    if (plan.reply == Reply::AfterGarbage || plan.reply == Reply::Split) {
      plan.reply = Reply::Prompt;
    }
    // Within the keys the wait keeps, so that its Enter is among them.
    if (plan.typed_ahead.size() > 400) plan.typed_ahead.resize(400);
    // Worked out again because the cut to 400 may have removed the Ctrl-C.
    plan.interrupted = plan.typed_ahead.find('\x03') != std::string::npos;
  }
  // This happens in one run in six and overrides the Enter-in-the-wait choice made above.
  if (random() % 6 == 0) {
    // Nothing is held back then: the line is there before any question.
    plan.line_first = true;
    plan.enter_in_wait = false;
    plan.typed_ahead.clear();
    plan.signal_number = 0;
    plan.interrupted = false;
    plan.reply = Reply::Prompt;
    plan.steps = KeysOnly(plan.steps);
  }
  if (kinds.listing && random() % 12 == 0) {
    plan.names_listing = true;
    plan.typed_ahead.clear();
    plan.interrupted = false;
    if (plan.signal_number == SIGTERM) plan.signal_number = 0;
    // With nothing typed ahead, the expected line is then exactly log.txt.
    plan.steps = {Keys("log.txt")};
  }
  SetLine(plan);
  // With nothing typed ahead, a single one-letter chunk followed by Backspace leaves the line
  // empty; adding q makes sure it never is.
  if (plan.line.empty()) {
    plan.steps.push_back(Keys("q"));
    SetLine(plan);
  }
  return plan;
}

std::string Describe(const Plan& plan) {
  // These names are indexed by the reply's number, so their order has to follow the order of
  // Reply's values.
  static const char* const kReplies[] = {"prompt",        "late",    "split",
                                         "after garbage", "missing", "missing then late",
                                         "slow",          "8-bit",   "8-bit in UTF-8"};
  std::string text = std::string("reply ") + kReplies[static_cast<int>(plan.reply)] + " " +
                     std::to_string(plan.delay_ms) + " ms, window " + std::to_string(plan.columns) +
                     "x" + std::to_string(plan.rows) + ", " +
                     std::to_string(plan.typed_ahead.size()) + " typed ahead" +
                     (plan.interrupted ? " with Ctrl-C" : "") + ", signal " +
                     std::to_string(plan.signal_number) + ", then:";
  for (const Step& step : plan.steps) {
    if (step.kind == Step::Kind::Keys) {
      text += " keys " + ::testing::PrintToString(step.keys);
    } else if (step.kind == Step::Kind::Resize) {
      text += " resize " + std::to_string(step.columns) + "x" + std::to_string(step.rows);
    } else if (step.kind == Step::Kind::Winch) {
      text += " SIGWINCH";
    } else {
      text += " pause " + std::to_string(step.ms);
    }
    text += ",";
  }
  return text + " Enter" + (plan.enter_in_wait ? " (in the wait)" : "") + ", " +
         std::to_string(plan.typed_beyond.size()) + " beyond" +
         (plan.line_first ? ", all typed first" : "") + (plan.kitty ? ", kitty" : "") +
         (plan.names_listing ? ", the image is log.txt" : "") +
         (plan.beyond_after_ms > 0
              ? ", beyond after " + std::to_string(plan.beyond_after_ms) + " ms"
              : "") +
         (plan.job_control ? ", under job control" : "");
}

}  // namespace imgdir::e2e
