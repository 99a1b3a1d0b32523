/*
 * Starts the tool under test as a child process on three pipes, then collects its output, error
 * text and exit status. ToolCommand builds the word list from the launcher variable and ToolPath.
 * The ToolProcess constructor adapts that list to RunOptions, starts the child and feeds standard
 * input. Wait drains both pipes until the child ends, or kills it once its timeout passes. RunTool
 * and RunProgram pair the two for one blocking run, TempDir gives each run a folder, and the
 * remaining helpers decide which rows can run on the present build and user.
 */
#include "support/run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/image_builder.hpp"
#include "support/process.hpp"

namespace imgdir::e2e {

namespace {

// Splits on any whitespace, so a launcher "qemu-i386 -cpu max" gives three words; an unset
// variable gives none, and no shell quoting is understood.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  if (text == nullptr) return words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Reads at most one buffer per call; Wait calls it again on each round of its loops until a pipe
// has nothing more.
void Drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

// Inside single quotes the shell takes every byte literally; each quote in the word closes the
// quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ToolPath() {
  const char* binary = std::getenv("IMGDIR_E2E_BINARY");
  // An empty variable counts as unset, so the build's own binary is used.
  return binary != nullptr && *binary != '\0' ? binary : IMGDIR_BINARY;
}

std::vector<std::string> ToolCommand() {
  std::vector<std::string> command = Words(std::getenv("IMGDIR_E2E_LAUNCHER"));
  command.push_back(ToolPath());
  return command;
}

std::string ShellToolCommand() {
  std::string line;
  for (const std::string& word : ToolCommand()) {
    if (!line.empty()) line += ' ';
    line += ShellQuoted(word);
  }
  return line;
}

// The builder's image is padded with the fill byte up to kSampleSize; resize would cut it if it
// were longer.
std::string SampleImageBytes() {
  std::string bytes = testing::SampleImage().Bytes();
  bytes.resize(testing::kSampleSize, '\xE5');
  return bytes;
}

const std::string kSampleListing = testing::SampleListing();

::testing::AssertionResult IsReport(const std::string& output, int code) {
  // An empty problem means the output is a whole report of the code; otherwise the problem text
  // goes into the failure message along with the whole output.
  const std::string problem = testing::ReportProblem(output, static_cast<std::uint32_t>(code));
  if (problem.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not a report of " << code << " (" << problem << "):\n"
                                       << output;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "imgdir-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder with mode 0700; path_ keeps the name
  // only when that succeeded.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  chmod(path_.c_str(), 0777);  // reachable by the unprivileged runs too
}

TempDir::~TempDir() {
  // Errors are swallowed, so a folder that is already gone does not make the destructor throw.
  std::error_code ignored;
  // Undo what a test did to the folder's permissions before removing it.
  std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

ToolProcess::ToolProcess(const std::string& folder, const RunOptions& options)
    : timeout_seconds_(options.timeout_seconds) {
  // An explicit command runs as given. Otherwise program replaces the last word (the tool's path,
  // after any launcher words), setpriv goes in front of everything, and args follow at the end.
  std::vector<std::string> command = options.command;
  if (command.empty()) {
    command = ToolCommand();
    if (!options.program.empty()) command.back() = options.program;
    if (options.as_nobody) {
      command.insert(command.begin(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    command.insert(command.end(), options.args.begin(), options.args.end());
  }

  // Closed on exec: the child keeps only its copies as 0, 1 and 2.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  const char* failed = nullptr;
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    failed = "pipe";
  } else {
    const std::string output_file = options.output_file;
    const int output_flags = options.output_read_write ? O_RDWR : O_WRONLY | O_CREAT | O_TRUNC;
    pid_ = testing::StartProcess({
        .command = command,
        .folder = folder,
        .input = options.input_not_open ? testing::kNotOpen : in[0],
        .output = options.output_not_open ? testing::kNotOpen : out[1],
        .error = options.error_not_open ? testing::kNotOpen : err[1],
        .default_signals = {SIGPIPE},
        // Opened in the run's folder.
        .in_child =
            [&output_file, output_flags] {
              if (output_file.empty()) return 0;
              const int file = open(output_file.c_str(), output_flags, 0666);
              if (file < 0 || dup2(file, STDOUT_FILENO) < 0) return 126;
              if (file != STDOUT_FILENO) close(file);
              return 0;
            },
    });
    if (pid_ < 0) failed = "fork";
  }
  if (failed != nullptr) {
    // The message names the step that failed; every pipe end opened so far is closed, and Wait
    // later reports kNotStarted with this text.
    start_failure_ = std::string(failed) + ": " + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    pid_ = -1;
    return;
  }
  // The parent drops the child's ends, so output and error reach end of file once the tool has
  // closed them. The tool, in turn, sees end of input once input_ is closed.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (options.output_reader_gone) {
    // With the only read end closed, the tool writes into a pipe that has no reader; output_ at -1
    // makes Wait leave this pipe alone.
    close(output_);
    output_ = -1;
  }
  // The input is small: it fits in the pipe without a reader.
  if (!options.input.empty()) {
    [[maybe_unused]] const ssize_t n = write(input_, options.input.data(), options.input.size());
  }
  // Closing the write end here lets the tool read end of file after the input; with
  // keep_input_open, FinishInput ends it later.
  if (!options.keep_input_open) {
    close(input_);
    input_ = -1;
  }
}

ToolProcess::~ToolProcess() {
  for (int fd : {input_, output_, error_}) {
    if (fd >= 0) close(fd);
  }
  // A process that Wait never collected is killed and reaped here, so no child outlives the test
  // and no zombie stays.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ToolProcess::FinishInput(const std::string& more) {
  // Does nothing once input was closed, whether in the constructor or by an earlier call.
  if (input_ < 0) return;
  if (!more.empty()) {
    [[maybe_unused]] const ssize_t n = write(input_, more.data(), more.size());
  }
  close(input_);
  input_ = -1;
}

ToolRun ToolProcess::Wait() {
  ToolRun run;
  if (!start_failure_.empty()) {
    ADD_FAILURE() << "the tool could not be started: " << start_failure_;
    run.status = ToolRun::kNotStarted;
    run.error = start_failure_;
    return run;
  }
  if (pid_ <= 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
  int status = 0;
  // Both pipes are drained every round (poll waits at most 20 ms) while the child runs, so a tool
  // that writes more than a pipe holds never blocks on a full pipe. POLLHUP counts with POLLIN
  // because a pipe whose writer closed may report only that.
  for (;;) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    poll(fds, 2, 20);
    if (output_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) Drain(output_, run.output);
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) Drain(error_, run.error);
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // The child is killed and reaped, and the run comes back with status kHung and whatever output
    // arrived so far.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      run.status = ToolRun::kHung;
      return run;
    }
  }
  pid_ = -1;
  // Whatever is still in the pipes.
  for (;;) {
    const std::size_t before = run.output.size() + run.error.size();
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    poll(fds, 2, 0);
    if (output_ >= 0 && (fds[0].revents & POLLIN) != 0) Drain(output_, run.output);
    if ((fds[1].revents & POLLIN) != 0) Drain(error_, run.error);
    if (run.output.size() + run.error.size() == before) break;
  }
  // A tool killed by SIGKILL (9) gets 1009, which keeps signal endings apart from exit codes 0 to
  // 255.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return run;
}

ToolRun RunTool(const std::string& folder, const RunOptions& options) {
  ToolProcess process(folder, options);
  return process.Wait();
}

ToolRun RunProgram(const std::vector<std::string>& command) {
  return RunTool("", {.command = command});
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link counts as existing even when its target does
  // not.
  return lstat(path.c_str(), &info) == 0;
}

std::string CannotDropPrivileges() {
  if (geteuid() != 0) return "needs root to run the tool as another user";
  // std::system runs the check through the shell; its status is 0 only when setpriv is found on
  // PATH.
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return "setpriv is not installed";
  // The tool's own file is started while the privileges are still there; a launcher
  // opens it after they have gone, which fails where that user cannot reach it (a
  // checkout in a home folder of mode 0700).
  const std::string check = "setpriv --reuid=65534 --regid=65534 --clear-groups -- test -r " +
                            ShellQuoted(ToolPath()) + " 2>/dev/null";
  if (UnderLauncher() && std::system(check.c_str()) != 0) {
    return "the unprivileged user cannot read " + ToolPath() + ", which the launcher opens";
  }
  // The empty string means the unprivileged runs can go ahead.
  return "";
}

bool UnderLauncher() {
  const char* launcher = std::getenv("IMGDIR_E2E_LAUNCHER");
  return launcher != nullptr && *launcher != '\0';
}

bool WindowsBuild() {
  const std::string tool = ToolPath();
  // "imgdir.exe" ends in ".exe" but counts only when a launcher is set; the size check keeps
  // compare in range for paths shorter than four bytes.
  return UnderLauncher() && tool.size() >= 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0;
}

}  // namespace imgdir::e2e
