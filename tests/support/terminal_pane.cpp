/*
 * Drives the tool on a real terminal through a tmux server private to the test, reached over its
 * own socket in the test folder. The constructor opens the listening socket first, writes a tmux
 * config and a shell script, and then starts the session. The script records the stty settings
 * before and after the run, and the exit status, in files that Status and SettingsRestored read.
 * Each screen, cursor or terminal query runs a fresh tmux client and parses its output, and the
 * waiting checks retry those queries through Eventually. Tool accepts the pidfd that pidfd_exec
 * sends over the socket opened by Listen.
 */
#include "support/terminal_pane.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/descriptor_passing.hpp"

namespace imgdir::e2e {

bool HaveTmux() {
  // command -v succeeds only when tmux is found on PATH.
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

bool Eventually(const std::function<bool()>& done) {
  // done is tried before any sleep, so a condition that already holds returns at once; otherwise
  // it is retried every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

HeldProcess::~HeldProcess() {
  if (pidfd_ >= 0) close(pidfd_);
}

bool HeldProcess::Signal(int signal_number) const {
  // Sends through the raw syscall, with no siginfo and no flags.
  return pidfd_ >= 0 && syscall(SYS_pidfd_send_signal, pidfd_, signal_number, nullptr, 0) == 0;
}

bool HeldProcess::Ended() const {
  pollfd ended{pidfd_, POLLIN, 0};
  // A pidfd polls readable once its process has exited; the zero timeout makes this a check that
  // never waits.
  return pidfd_ >= 0 && poll(&ended, 1, 0) == 1;
}

std::string HeldToolCommand() {
  return ShellQuoted(IMGDIR_PIDFD_EXEC) + " held.sock " + ShellToolCommand();
}

Pane::Pane(const TempDir& dir, int columns, int rows, const std::string& arguments,
           const std::string& before, const std::string& after)
    : dir_(dir), socket_(dir / "tmux.sock") {
  // Without the socket nothing is started and started_ stays false. The socket must exist before
  // the shell runs pidfd_exec, which connects to it.
  if (!Listen(dir / "held.sock")) return;
  // With the status line off the pane uses every row, and the history limit matches the 100 rows
  // that History reads back.
  WriteFile(dir / "tmux.conf", "set -g status off\nset -g history-limit 100\n");
  // The locale lines give the tool a UTF-8 locale whatever the test's environment holds. The
  // status is written to status.new and renamed only after stty.after is written. Status therefore
  // never reads a half-written number, and once the status file exists both settings records are
  // complete.
  WriteFile(dir / "run.sh",
            "export LANG=C.UTF-8\nunset LC_ALL LC_CTYPE\n"
            "stty -g > stty.before\n" +
                before + HeldToolCommand() + " " + arguments +
                "\necho $? > status.new\nstty -g > stty.after\n"
                "mv status.new status\n" +
                after + "\n");
  // -c makes dir the session's folder, so run.sh and the files it writes resolve there.
  started_ = Tmux({"-f", dir / "tmux.conf", "new-session", "-d", "-x", std::to_string(columns),
                   "-y", std::to_string(rows), "-c", dir.Path(), "sh", "run.sh"})
                 .status == 0;
}

Pane::~Pane() {
  // Ending the server also ends the pane's shell and whatever it still runs, such as the waiting
  // sleep.
  Tmux({"kill-server"});
  if (listener_ >= 0) close(listener_);
}

std::vector<std::string> Pane::Screen() {
  std::vector<std::string> rows;
  // Each call asks tmux afresh, so the rows show the screen at the moment of the call.
  std::istringstream in(Tmux({"capture-pane", "-p", "-t", "0"}).output);
  for (std::string row; std::getline(in, row);) rows.push_back(Trimmed(row));
  return rows;
}

std::string Pane::Row(std::size_t row) {
  const auto rows = Screen();
  return row < rows.size() ? rows[row] : "";
}

std::string Pane::History() {
  return Tmux({"capture-pane", "-p", "-S", "-100", "-t", "0"}).output;
}

std::pair<int, int> Pane::Cursor() {
  // Stays {-1, -1} when tmux prints nothing that parses, as when the server is gone.
  std::istringstream in(Tmux({"display", "-p", "-t", "0", "#{cursor_x} #{cursor_y}"}).output);
  std::pair<int, int> at{-1, -1};
  in >> at.first >> at.second;
  return at;
}

std::string Pane::BeforeCursor(std::size_t count) {
  std::istringstream at(
      Tmux({"display", "-p", "-t", "0", "#{cursor_x} #{cursor_y} #{pane_width}"}).output);
  std::size_t x = 0, y = 0, width = 0;
  if (!(at >> x >> y >> width)) return "";
  std::vector<std::string> rows;  // the blanks that were written kept at their ends
  std::istringstream in(Tmux({"capture-pane", "-p", "-N", "-t", "0"}).output);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  if (y >= rows.size()) return "";
  std::string text;  // the cursor's row up to the cursor, blanks where nothing was written
  std::size_t column = 0;
  // A column is counted at each UTF-8 leading byte, and the loop stops on reaching the x-th one.
  // For a row "ab" with x = 3 the loop ends with column 2, and one blank is added, giving "ab ".
  for (const char c : rows[y]) {
    if ((c & 0xC0) != 0x80 && column++ == x) break;
    text += c;
  }
  text.append(x - std::min(x, column), ' ');
  const auto columns = [](const std::string& row) {  // UTF-8: one per leading byte
    return static_cast<std::size_t>(
        std::count_if(row.begin(), row.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  // A row above is joined only when it is full to the pane's width in characters, as a wrapped
  // line is; a shorter row or the top row ends the walk.
  for (std::size_t above = y; text.size() < count && above > 0 && columns(rows[above - 1]) == width;
       --above) {
    text.insert(0, rows[above - 1]);
  }
  // At most count bytes from the end are kept; a shorter text comes back whole.
  return text.substr(text.size() - std::min(count, text.size()));
}

void Pane::Keys(const std::vector<std::string>& keys) {
  // Without -l, tmux reads each word as a key name, so "Enter" or "C-c" send those keys; Text
  // passes -l so its words are typed literally.
  std::vector<std::string> args{"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void Pane::Text(const std::string& text) {
  Tmux({"send-keys", "-t", "0", "-l", text});
}

void Pane::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void Pane::Paste(const std::string& text) {
  // The text travels through a file so it needs no quoting on a command line; -d deletes the
  // buffer afterwards and -r leaves line feeds as they are.
  WriteFile(dir_ / "paste.txt", text);
  Tmux({"load-buffer", "-b", "paste", dir_ / "paste.txt"});
  Tmux({"paste-buffer", "-d", "-r", "-b", "paste", "-t", "0"});
}

void Pane::RestoreSettingsFromOutside() {
  SetSettings(Trimmed(ReadFile(dir_ / "stty.before")));
}

std::string Pane::Settings() {
  // stty names the pane's terminal with -F, so it reads the settings from outside the pane.
  return Trimmed(RunProgram({"stty", "-F", Tty(), "-g"}).output);
}

void Pane::SetSettings(const std::string& settings) {
  RunProgram({"stty", "-F", Tty(), settings});
}

pid_t Pane::Shell() {
  return std::atoi(Trimmed(Tmux({"display", "-p", "-t", "0", "#{pane_pid}"}).output).c_str());
}

bool Pane::HasChild(const std::string& command) {
  const std::string shell = std::to_string(Shell());
  // Linux lists a thread's child processes in this file; the shell's main thread has the shell's
  // own id.
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  for (pid_t pid = 0; children >> pid;) {
    // comm holds the bare process name, which the kernel cuts to 15 bytes, so command must match
    // in that form.
    if (Trimmed(ReadFile("/proc/" + std::to_string(pid) + "/comm")) == command) return true;
  }
  return false;
}

bool Pane::AtShellPrompt() {
  // BeforeCursor joins wrapped rows, so a prompt split over a row's end still matches.
  return Eventually([&] { return BeforeCursor(2) == "$ "; });
}

HeldProcess Pane::Tool() {
  pollfd ready{listener_, POLLIN, 0};
  // Waits up to ten seconds for pidfd_exec to connect; each call takes the next connection, so
  // each started tool is held once.
  if (listener_ < 0 || poll(&ready, 1, 10000) != 1) return {};
  const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return {};
  const int pidfd = testing::ReceiveDescriptor(connection);
  close(connection);
  if (pidfd < 0) return {};
  return HeldProcess(pidfd);
}

bool Pane::Raw() {
  // O_NOCTTY keeps the test from taking the terminal as its controlling one, and O_NONBLOCK keeps
  // the open from waiting.
  const int fd = open(Tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  termios settings{};
  const bool raw =
      tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO | ISIG)) == 0;
  close(fd);
  return raw;
}

bool Pane::AtPrompt(int row) {
  return Eventually([&] {
    // Column 9 is just after "Filename:", which has nine characters; all three checks must hold in
    // the same round of Eventually.
    return Row(static_cast<std::size_t>(row)).rfind("Filename:", 0) == 0 &&
           Cursor() == std::make_pair(9, row) && Raw();
  });
}

bool Pane::ShowsRow(std::size_t row, const std::string& text) {
  return Eventually([&] { return Row(row) == text; });
}

int Pane::Status() {
  // The status file appears only once run.sh has renamed it, after the tool ended.
  if (!Eventually([&] { return Exists(dir_ / "status"); })) return -1;
  return std::atoi(ReadFile(dir_ / "status").c_str());
}

bool Pane::SettingsRestored() {
  const std::string before = ReadFile(dir_ / "stty.before");
  // An empty record means the script never wrote it, which counts as not restored.
  return !before.empty() && before == ReadFile(dir_ / "stty.after");
}

ToolRun Pane::Tmux(std::vector<std::string> args) {
  // -u makes tmux treat the terminal as UTF-8, and -S sends every command to the test's own server
  // rather than any other.
  args.insert(args.begin(), {"tmux", "-u", "-S", socket_});
  return RunProgram(args);
}

std::string Pane::Tty() {
  return Trimmed(Tmux({"display", "-p", "-t", "0", "#{pane_tty}"}).output);
}

bool Pane::Listen(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so a path exactly its size is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind creates the socket file, and mode 0600 limits connections to the test's user. The backlog
  // of 4 lets a few connections wait for Tool.
  return listener_ >= 0 &&
         bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         chmod(path.c_str(), 0600) == 0 && listen(listener_, 4) == 0;
}

}  // namespace imgdir::e2e
