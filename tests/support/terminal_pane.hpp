// The tool on a real terminal: a tmux server of the test's own, whose pane's shell
// starts the tool; keys are typed with send-keys, and the screen is read back with
// capture-pane.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.hpp"

namespace imgdir::e2e {

bool HaveTmux();

// Waits until `done` holds, for at most ten seconds.
bool Eventually(const std::function<bool()>& done);

// `text` without the line ends and blanks at its end.
std::string Trimmed(std::string text);

// A process held by a pidfd: a signal sent through it reaches that process or none,
// even once the process has ended and its number is used again.
class HeldProcess {
 public:
  HeldProcess() = default;
  explicit HeldProcess(int pidfd) : pidfd_(pidfd) {}
  ~HeldProcess();
  HeldProcess(HeldProcess&& other) noexcept : pidfd_(std::exchange(other.pidfd_, -1)) {}
  HeldProcess& operator=(HeldProcess&& other) noexcept {
    std::swap(pidfd_, other.pidfd_);
    return *this;
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  [[nodiscard]] bool Held() const { return pidfd_ >= 0; }
  // False when no process is held or it has ended.
  [[nodiscard]] bool Signal(int signal_number) const;
  // The process has ended (a zombie counts): its pidfd is readable.
  [[nodiscard]] bool Ended() const;

 private:
  int pidfd_ = -1;
};

// The tool's command for a shell command line, started through pidfd_exec: before it
// becomes the tool, it hands a pidfd of its process to the pane's socket "held.sock" in
// the shell's folder.
std::string HeldToolCommand();

// A tmux server of its own with one pane of `columns` × `rows` that runs the tool with
// `arguments` in `dir` (a shell word list, with any redirection). The pane's shell
// records the terminal's settings before and after the run, and the exit status, and
// then runs `after`: by default it waits, so that the screen stays as the run left it.
// The tool is started through pidfd_exec (HeldToolCommand), and Tool() holds it.
class Pane {
 public:
  Pane(const TempDir& dir, int columns, int rows, const std::string& arguments = "",
       const std::string& before = "", const std::string& after = "exec sleep 600");
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  [[nodiscard]] bool Started() const { return started_; }

  // The screen's rows, blanks at their ends taken away.
  std::vector<std::string> Screen();
  std::string Row(std::size_t row);
  // The scroll-back and the screen.
  std::string History();
  std::pair<int, int> Cursor();
  // The last `count` characters written before the cursor, in the order the terminal
  // wrote them: back over the end of the row above where that row was filled to its
  // last column (the line wrapped there). Past a row's end, the cursor stands at the
  // pane's width until the next character wraps. Fewer where the screen holds fewer.
  std::string BeforeCursor(std::size_t count);
  void Keys(const std::vector<std::string>& keys);
  void Text(const std::string& text);
  // Resizes the window, as a user does who drags its edge.
  void Resize(int columns, int rows);
  // Pastes `text` as a terminal does: all of it at once, as fast as the terminal takes
  // it.
  void Paste(const std::string& text);
  // Puts the settings back that the terminal had before the run, as a shell does when
  // a job stops.
  void RestoreSettingsFromOutside();
  // The terminal's settings as `stty -g` gives them, read and set from outside.
  std::string Settings();
  void SetSettings(const std::string& settings);

  // The pane's first process, and whether it has a child running `command`.
  pid_t Shell();
  bool HasChild(const std::string& command);
  // An interactive shell waits at its prompt "$ ", which the cursor follows (the rest of
  // the row may hold what was there before). The prompt goes on where the output before
  // it ended (a job's command line, which holds the tool's path, on a terminal left
  // without output processing), so it may fill its row or be split over the row's end.
  bool AtShellPrompt();

  // The tool that the pane started next, held: pidfd_exec hands its pidfd over before
  // it becomes the tool. None is held when none came within ten seconds.
  HeldProcess Tool();

  // The pane's terminal is in raw mode (a shell's line editor keeps the signal keys).
  bool Raw();

  // Waits until the line editor waits for keys after "Filename:" on `row`. The screen
  // first: the terminal is raw already before the prompt shows, to read the cursor.
  bool AtPrompt(int row = 0);
  bool ShowsRow(std::size_t row, const std::string& text);

  // The exit status once the run has ended, -1 when it did not end.
  int Status();
  bool SettingsRestored();

 private:
  ToolRun Tmux(std::vector<std::string> args);
  std::string Tty();
  // The socket on which pidfd_exec hands the tool over; for the test's user alone.
  bool Listen(const std::string& path);

  const TempDir& dir_;
  std::string socket_;
  int listener_ = -1;
  bool started_ = false;
};

}  // namespace imgdir::e2e
