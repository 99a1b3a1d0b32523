// The tool on a pseudo-terminal of its own, driven byte by byte: the test plays the
// terminal, so it decides when (and whether) each cursor query is answered and what
// arrives as typed keys meanwhile. It may also play a terminal that speaks the kitty
// keyboard protocol: it answers the flags query and keeps the stack of pushed flags. It
// keeps the screen (support/vt_screen.hpp), so that it can answer where the cursor
// truly stands, in the 7-bit or 8-bit form and after a delay, be resized while the
// tool runs, and show the test what the user sees.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/vt_screen.hpp"

namespace imgdir::e2e {

// How a terminal writes its cursor report: CSI as ESC [, as the 8-bit byte 0x9B, or
// as that character in UTF-8 (C2 9B).
enum class ReportForm { Csi7, Csi8, Csi8Utf8 };

class PtyTool {
 public:
  // Starts the tool with no argument in `folder`, on a terminal of `columns` × `rows`
  // whose type is xterm (xterm-kitty with `kitty`), in the locale `lang` (LANG; LC_ALL
  // and LC_CTYPE unset). The tool is the session leader, with the terminal as its
  // controlling terminal. `typed_before` is typed before the tool starts, as keys typed
  // while the shell still ran something else. With `job_control` the session is led
  // instead by a shell of the test's own, which starts the tool in a process group of
  // its own in the terminal's foreground, passes on to that group every signal it is
  // sent (Pid() is the shell's then), and, when the tool stops, takes the terminal for
  // kStoppedMs before it gives it back and continues the tool, as `fg` does: a stop is
  // a real one then (a session leader's group is orphaned, its stop signals ignored).
  explicit PtyTool(const std::string& folder, bool kitty = false,
                   std::string_view typed_before = {}, unsigned columns = 80, unsigned rows = 24,
                   const char* lang = "C.UTF-8", bool job_control = false);
  static constexpr int kStoppedMs = 300;
  ~PtyTool();
  PtyTool(const PtyTool&) = delete;
  PtyTool& operator=(const PtyTool&) = delete;

  [[nodiscard]] bool Started() const { return pid_ > 0; }
  [[nodiscard]] pid_t Pid() const { return pid_; }

  // Everything the tool has written so far.
  [[nodiscard]] const std::string& Output() const { return output_; }
  // How many cursor queries it has sent.
  [[nodiscard]] std::size_t Queries() const { return queries_; }
  // How many kitty keyboard flags are pushed.
  [[nodiscard]] std::size_t FlagsPushed() const { return flags_.size(); }
  // Bytes typed that no one has read: what the shell would get after the tool.
  [[nodiscard]] int UnreadInput() const;
  // Takes the bytes typed that no one has read, as the line discipline holds them for
  // the next reader (CR and NL translated as they came in), once `settle_ms` have let
  // bytes written last reach it. The terminal's settings stay as they were.
  [[nodiscard]] std::string TakeUnreadInput(int settle_ms = 200) const;

  // Reads what the tool writes, for at most `timeout_ms`, until `done` holds; false when
  // it did not. Without `done`, for `timeout_ms`. Once answering (Answer), each new
  // query is answered as it comes.
  bool Pump(int timeout_ms, const std::function<bool()>& done = nullptr);
  // Types `bytes`, all of them, reading what the tool writes meanwhile; false when the
  // tool took them not within `timeout_ms`.
  bool Type(std::string_view bytes, int timeout_ms = 5000);
  // From now on every cursor query is answered with `reply`, those waiting first.
  void Answer(std::string reply = "\x1b[1;1R");
  // From now on every cursor query is answered, `delay_ms` after it came (however long
  // the tool was stopped meanwhile), with where
  // the cursor stood when it came, in `form`; those waiting first.
  void AnswerTruly(ReportForm form = ReportForm::Csi7, int delay_ms = 0);
  // The oldest cursor query not yet answered has been answered by the test itself.
  void AnsweredByHand();
  // Answers given a delay that are not sent yet.
  [[nodiscard]] bool AnswersDue() const { return !due_.empty(); }
  // A cursor query has not been answered (yet): none is answering, or its answer is due.
  [[nodiscard]] bool Unanswered() const { return passed_ < queries_ || !due_.empty(); }
  // Milliseconds since the last cursor query came.
  [[nodiscard]] long long SinceLastQueryMs() const;
  // The report of where the cursor stood at the oldest query not yet answered.
  [[nodiscard]] std::string TrueReport(ReportForm form) const;

  // The window resized, as a terminal emulator does: the terminal's size set (which
  // sends SIGWINCH to the foreground process group) and the screen laid out again.
  void Resize(unsigned columns, unsigned rows);
  // What the tool wrote, as the screen shows it.
  [[nodiscard]] const testing::VtScreen& Screen() const { return screen_; }

  // What the next program that reads the terminal gets, in the settings the terminal
  // has now: the lines a canonical reader reads, then any bytes after the last line
  // end, until nothing more comes for `quiet_ms`. Read after the tool has ended.
  std::string NextReaderReads(int quiet_ms = 100);

  // Waits for the end: the exit status, 128 + n when signal n ended it, -1 when it was
  // still running after `timeout_ms` (it is then killed).
  int Wait(int timeout_ms = 10000);

  // The terminal's settings are those it had before the tool ran.
  [[nodiscard]] bool SettingsAsAtStart() const;

 private:
  bool ReadSome(int timeout_ms);
  // Sends `bytes`; answering truly with a delay, it is sent the delay after `asked_ms`
  // (when the query came; -1: now).
  void Reply(std::string_view bytes, long long asked_ms = -1);
  void AnswerWaiting();
  void SendDue();
  std::string ReportFor(std::size_t query, ReportForm form) const;

  bool kitty_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
  std::string settings_at_start_;
  bool answering_ = false;
  std::string reply_;
  bool truly_ = false;  // answers say where the cursor stood, in form_, after delay_ms_
  ReportForm form_ = ReportForm::Csi7;
  int delay_ms_ = 0;
  std::size_t passed_ = 0;  // cursor queries answered or passed over, in order
  struct Due {
    long long at_ms;
    std::string bytes;
  };
  std::vector<Due> due_;
  std::vector<long long> asked_ms_;  // when each cursor query came
  testing::VtScreen screen_;
  std::size_t scanned_ = 0;  // the output up to here has been answered
  std::size_t queries_ = 0;
  std::size_t by_hand_ = 0;  // answers the test sent itself, for queries yet to be passed
  std::vector<unsigned> flags_;
  int status_ = -1;
};

}  // namespace imgdir::e2e
