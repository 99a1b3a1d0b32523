// The runs of the pty property test (console_pty_test.cpp): what the terminal and the user
// do in one run, drawn from a seed or written out, played on a PtyTool, and what every
// run must show.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/pty_tool.hpp"

namespace imgdir::e2e {

// How the terminal answers the tool's cursor queries: the first one at once, late, in
// parts, after other bytes, never, after the tool has given up, slowly (every answer
// 1 to 3 s after its question), or in the 8-bit form (CSI as 0x9B, or as C2 9B).
enum class Reply {
  Prompt,
  Late,
  Split,
  AfterGarbage,
  Missing,
  MissingThenLate,
  Slow,
  EightBit,
  EightBitUtf8
};

// One thing the user or the window does while the line is typed, after the first
// answer: keys (letters and the editing keys), the window resized, SIGWINCH alone to
// the tool's process group, a pause.
struct Step {
  enum class Kind { Keys, Resize, Winch, Pause };
  Kind kind = Kind::Keys;
  std::string keys;
  unsigned columns = 0;
  unsigned rows = 0;
  int ms = 0;
};

struct Plan {
  Reply reply = Reply::Prompt;
  int delay_ms = 0;          // before a late reply, between the parts of a split one
  std::string typed_ahead;   // typed while the reply is held back
  int signal_number = 0;     // sent while the reply is held back (0: none)
  std::vector<Step> steps;   // once the reply is in, before Enter
  bool interrupted = false;  // the typed-ahead keys hold Ctrl-C
  bool kitty = false;        // the terminal speaks the kitty keyboard protocol
  // Lines typed after the Enter that ends the path, which belong to whoever reads the
  // terminal next; and whether the path, its Enter and these were all typed before
  // the tool started (as while the shell still ran something else).
  std::string typed_beyond;
  bool line_first = false;
  // The lines beyond typed this long after the Enter, not with it.
  int beyond_after_ms = 0;
  // Started by a shell with job control (PtyTool): a stop is a real one, the terminal
  // the shell's until it continues the tool.
  bool job_control = false;
  // The steps' keys and the finishing Enter typed while the answer is awaited, and the
  // lines beyond once the tool has ended (and every answer has come).
  bool enter_in_wait = false;
  // The line names the listing itself: the image is log.txt.
  bool names_listing = false;
  unsigned columns = 80;  // the window at the start
  unsigned rows = 24;
  std::string line;  // what the line editor must have read from these keys
  // The screen read back and held to the line shown once (not in the suite's own drawn
  // runs: see AnyRepliesTypeAheadAndSignals). The next reader is read back in every run.
  bool read_screen = true;
};

// The kinds of event a drawn run may hold, each selectable (IMGDIR_PTY_EVENTS, a list
// separated by commas; all by default): "resize", "winch", "silent", "slow", "8bit",
// "edit", "enter", "listing".
struct EventKinds {
  bool resize = true, winch = true, silent = true, slow = true, eight_bit = true, edit = true,
       enter = true, listing = true;
  static EventKinds FromText(const char* text);
};

Plan Draw(std::mt19937& random, const EventKinds& kinds);
std::string Describe(const Plan& plan);

// The line the editor reads from `keys` (letters, Backspace 7F, Home, End, Left, Right
// in their CSI forms), put over `line` at `position`.
void EditLine(std::string& line, std::size_t& position, const std::string& keys);
// The plan's line from its keys.
void SetLine(Plan& plan);

// The keys of an editing key.
inline const char* const kHome = "\x1b[H";
inline const char* const kEnd = "\x1b[F";
inline const char* const kLeft = "\x1b[D";
inline const char* const kRight = "\x1b[C";
inline const char* const kBackspace = "\x7f";

// Runs `plan` in `folder` (whose image is there under the plan's line, or is log.txt)
// and checks what every run must show: its end and exit status, the image whole, the
// screen showing the line once from where the prompt began with the cursor at the start
// of the row after it, the bytes typed after the finishing Enter reaching the next reader
// as typed with Enter as their line end and no answer among them, the terminal's
// settings and kitty flags as before.
void RunAndCheck(const std::string& folder, const Plan& plan, const std::string& image);

}  // namespace imgdir::e2e
