// Faults injected into the real tool's system calls.
//
// Each run starts the built imgdir under a seccomp filter that hands one system call
// to this program (a user notification), which lets every use of it through but the
// n-th, which fails with a chosen errno. A clean run first counts each call's uses on
// the path; then every use of every call in the table fails in turn, with each errno
// the table gives for that call. Two paths: the image named as the argument, and the
// path typed at the prompt on a terminal (a pty, whose cursor queries are answered).
//
// Every run must end with the code that the errno gives (the errno table, then the
// I/O result), or with 0 and the whole listing when the tool does without the call;
// with its report; with log.txt holding only complete lines (an older listing, or the
// first lines of this one); with the image as it was; and with the terminal's settings
// as they were.
//
//   syscall_faults [CALL]   all calls, or only CALL (e.g. "read")
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/errno_table.hpp"
#include "runtime/io_result.hpp"
#include "support/descriptor_passing.hpp"
#include "support/files.hpp"
#include "support/image_builder.hpp"
#include "support/process.hpp"

namespace {

using imgdir::testing::ReadFile;
using imgdir::testing::ReceiveDescriptor;
using imgdir::testing::SendDescriptor;
using imgdir::testing::WriteFile;

// The system calls the tool makes on its paths, each with the errnos it can really
// give there.
struct Call {
  const char* name;
  int number;
  std::vector<int> errnos;
};

const Call kCalls[] = {
    {"openat", SYS_openat, {EACCES, ENOENT, EMFILE, ENFILE, ENOSPC, EROFS, EINTR, ENOMEM, ELOOP}},
    {"newfstatat", SYS_newfstatat, {EACCES, ENOENT, ENOMEM, EIO, EOVERFLOW}},
    {"getdents64", SYS_getdents64, {EIO, ENOENT, EINTR}},
    {"flock", SYS_flock, {EWOULDBLOCK, ENOLCK, EINTR}},
    {"ftruncate", SYS_ftruncate, {EIO, EPERM, EFBIG, EINTR}},
    {"lseek", SYS_lseek, {ESPIPE, EINVAL, EOVERFLOW}},
    {"read", SYS_read, {EIO, EINTR, EAGAIN}},
    {"write", SYS_write, {ENOSPC, EDQUOT, EIO, EPIPE, EINTR, EAGAIN}},
    {"close", SYS_close, {EIO, EINTR}},
    {"readlink", SYS_readlink, {EACCES, ENOENT}},
    {"poll", SYS_poll, {EINTR, ENOMEM}},
    {"ioctl", SYS_ioctl, {EIO, EINTR, ENOTTY}},
    {"rt_sigaction", SYS_rt_sigaction, {EINVAL}},
    {"sigaltstack", SYS_sigaltstack, {ENOMEM}},
};

constexpr int kWorkers = 4;
constexpr int kNoFilter = 125;  // the exit of a run whose filter could not be installed
constexpr int kSkipped = 77;    // CTest's skip
constexpr int kRunSeconds = 10;
// Longer than the new listing: an older one not emptied shows past its end.
const std::string kOldListing = [] {
  std::string lines;
  for (int k = 0; k < 10; ++k) lines += imgdir::testing::ListingLine("AN OLDER.LST");
  return lines;
}();

// A filter that hands the calls in `numbers` to the supervisor and lets all else pass.
bool InstallFilter(const std::vector<int>& numbers, int& listener) {
  std::vector<sock_filter> code;
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (const int number : numbers) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  listener = static_cast<int>(
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
  return listener >= 0;
}

// The image given as the argument, with an older listing or none, in a folder of the
// user's own or in one that others may write to (as /tmp); or typed at the prompt.
enum class Path : std::uint8_t { Argument, NewListing, SharedFolder, Prompt };
constexpr Path kPaths[] = {Path::Argument, Path::NewListing, Path::SharedFolder, Path::Prompt};

const char* PathName(Path path) {
  switch (path) {
    case Path::Argument:
      return "argument";
    case Path::NewListing:
      return "argument, no older listing,";
    case Path::SharedFolder:
      return "argument, folder others may write to,";
    case Path::Prompt:
      return "prompt";
  }
  return "";
}

struct Plan {
  Path path;
  std::vector<int> numbers;  // the calls handed over
  int fail_number = -1;      // the call to fail, or -1
  int fail_use = 0;          // its use to fail, from 1
  int error = 0;
};

struct Outcome {
  int status = -1;  // exit status; 1000 + a signal; -1 when it did not end in time
  std::string output;
  std::string listing;
  bool image_kept = true;
  bool terminal_kept = true;
  std::vector<int> uses;              // per number in the plan, how often it was made
  std::uint64_t failed_argument = 0;  // the second argument of the call made to fail
  std::string failed_name;            // the name that an open made to fail was given
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string g_tool;
std::string g_image;

// The zero-terminated text at `address` in the child `pid`, up to a page of it.
std::string TextIn(pid_t pid, std::uint64_t address) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::string text;
  while (text.size() < page) {
    // Never past the end of a page: the next one need not be there.
    char bytes[256];
    const std::size_t want = std::min<std::uint64_t>(sizeof bytes, page - address % page);
    iovec here{bytes, want};
    // An address in the child, never used as a pointer here.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    iovec there{reinterpret_cast<void*>(address), want};
    const ssize_t n = process_vm_readv(pid, &here, 1, &there, 1, 0);
    if (n <= 0) break;
    const auto count = static_cast<std::size_t>(n);
    const auto* end = static_cast<const char*>(std::memchr(bytes, '\0', count));
    if (end != nullptr) return text.append(bytes, static_cast<std::size_t>(end - bytes));
    text.append(bytes, count);
    address += count;
  }
  return text;
}

// Runs the tool once by the plan in a fresh folder.
Outcome RunOnce(const Plan& plan) {
  Outcome outcome;
  outcome.uses.assign(plan.numbers.size(), 0);
  char folder_template[] = "/tmp/imgdir-syscalls-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  if (plan.path == Path::SharedFolder) chmod(folder.c_str(), 01777);
  const std::string image = ReadFile(g_image);
  WriteFile(folder + "/disk.img", image);
  if (plan.path != Path::NewListing) WriteFile(folder + "/log.txt", kOldListing);

  int master = -1;
  int terminal = -1;
  termios settings{};
  if (plan.path == Path::Prompt) {
    winsize size{24, 80, 0, 0};
    if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) std::abort();
    fcntl(master, F_SETFD, FD_CLOEXEC);
    tcgetattr(terminal, &settings);
  }
  int output_pipe[2];
  int sockets[2];
  if (pipe2(output_pipe, O_CLOEXEC) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    std::abort();
  }
  const bool prompt = plan.path == Path::Prompt;
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int error_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::string> command{g_tool};
  if (!prompt) command.emplace_back("disk.img");
  const pid_t pid = imgdir::testing::StartProcess({
      .command = command,
      .folder = folder,
      .input = prompt ? terminal : nothing,
      .output = prompt ? terminal : output_pipe[1],
      .error = error_output,
      .in_child =
          [&] {
            if (prompt) {
              setsid();
              ioctl(terminal, TIOCSCTTY, 0);
            }
            int listener = -1;
            if (!InstallFilter(plan.numbers, listener)) return kNoFilter;
            if (!SendDescriptor(sockets[1], listener)) return 126;
            // From here on no handed-over call is made before the tool's own.
            return 0;
          },
  });
  for (const int fd : {nothing, error_output}) {
    if (fd >= 0) close(fd);
  }
  close(output_pipe[1]);
  close(sockets[1]);
  const int listener = ReceiveDescriptor(sockets[0]);
  close(sockets[0]);
  // Readable once the tool has ended.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  std::string screen;
  bool typed = false;
  std::size_t answered = 0;
  int answers = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
  const auto type_anyway = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  bool listening = listener >= 0;
  bool output_open = true;
  for (;;) {
    pollfd watched[4] = {{listening ? listener : -1, POLLIN, 0},
                         {output_open ? output_pipe[0] : -1, POLLIN, 0},
                         {master, POLLIN, 0},
                         {ended, POLLIN, 0}};
    poll(watched, 4, 50);
    if (listening && (watched[0].revents & POLLIN) != 0) {
      seccomp_notif request{};
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0) {
        seccomp_notif_resp response{};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        for (std::size_t k = 0; k < plan.numbers.size(); ++k) {
          if (plan.numbers[k] != request.data.nr) continue;
          const int use = ++outcome.uses[k];
          if (request.data.nr == plan.fail_number && use == plan.fail_use) {
            response.flags = 0;
            response.error = -plan.error;
            outcome.failed_argument = request.data.args[1];
            if (request.data.nr == SYS_openat) {
              outcome.failed_name = TextIn(pid, request.data.args[1]);
            }
          }
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
      }
    } else if (listening && (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
      listening = false;
    }
    if (output_open && (watched[1].revents & (POLLIN | POLLHUP)) != 0) {
      char bytes[4096];
      const ssize_t n = read(output_pipe[0], bytes, sizeof bytes);
      if (n > 0) {
        outcome.output.append(bytes, static_cast<std::size_t>(n));
      } else {
        output_open = false;
      }
    }
    if (master >= 0 && (watched[2].revents & POLLIN) != 0) {
      char bytes[4096];
      const ssize_t n = read(master, bytes, sizeof bytes);
      if (n > 0) screen.append(bytes, static_cast<std::size_t>(n));
      // The terminal answers each cursor query; the path is typed at the prompt.
      for (std::size_t at; (at = screen.find("\x1b[6n", answered)) != std::string::npos;) {
        answered = at + 4;
        ++answers;
        if (write(master, "\x1b[1;1R", 6) < 0) break;
      }
    }
    // The path is typed at the prompt, or once the line editor has asked where the
    // cursor is, or after a while where neither shows (a prompt that was not written).
    if (master >= 0 && !typed &&
        (screen.find("Filename:") != std::string::npos || answers >= 2 ||
         std::chrono::steady_clock::now() > type_anyway)) {
      typed = write(master, "disk.img\r", 9) == 9;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      // The rest of what it wrote.
      char bytes[4096];
      for (ssize_t n; output_open && (n = read(output_pipe[0], bytes, sizeof bytes)) > 0;) {
        outcome.output.append(bytes, static_cast<std::size_t>(n));
      }
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
  }
  if (listener >= 0) close(listener);
  if (ended >= 0) close(ended);
  close(output_pipe[0]);
  if (master >= 0) {
    termios after{};
    tcgetattr(terminal, &after);
    outcome.terminal_kept = SameSettings(settings, after);
    // What the terminal still shows is the run's output.
    char bytes[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, bytes, sizeof bytes)) > 0;) {
      screen.append(bytes, static_cast<std::size_t>(n));
    }
    outcome.output = screen;
    close(master);
    close(terminal);
  }
  outcome.listing = ReadFile(folder + "/log.txt");
  outcome.image_kept = ReadFile(folder + "/disk.img") == image;
  // The run's folder holds the image and log.txt, nothing else.
  unlink((folder + "/disk.img").c_str());
  unlink((folder + "/log.txt").c_str());
  rmdir(folder.c_str());
  return outcome;
}

// The run-time error that the errno gives.
int CodeFor(int error) {
  return imgdir::runtime::IoResultForWindowsError(
      imgdir::platform::posix::WindowsErrorForErrno(error));
}

// The exit status of a run-time error: POSIX keeps 8 bits, and the tool gives 255 for
// a larger code.
int StatusFor(int code) {
  return std::min(code, 255);
}

struct Walk {
  Path path;
  const Call* call;
  int error;
  int use;
};

std::string Describe(const Walk& walk) {
  char text[160];
  std::snprintf(text, sizeof text, "%s path, %s use %d fails with %s", PathName(walk.path),
                walk.call->name, walk.use, strerrorname_np(walk.error));
  return text;
}

// What is wrong with the run's end, or "".
std::string Judge(const Walk& walk, const Outcome& run, const std::string& listing) {
  if (run.status == -1) return "did not end in time";
  if (!run.image_kept) return "the image changed";
  // A failed call that was itself the one putting the settings back leaves them.
  const bool restore_failed = walk.call->number == SYS_ioctl && walk.error != EINTR &&
                              (run.failed_argument == TCSETS || run.failed_argument == TCSETSW ||
                               run.failed_argument == TCSETSF);
  if (!run.terminal_kept && !restore_failed) return "the terminal's settings were not put back";
  // log.txt: the older listing, or the first complete lines of the new one.
  const std::string& kept = run.listing;
  const std::string_view line_end = imgdir::testing::kLineEnd;
  const bool complete_lines =
      kept.empty() ||
      (kept.size() >= line_end.size() && kept.substr(kept.size() - line_end.size()) == line_end);
  if (kept != kOldListing && (!complete_lines || listing.compare(0, kept.size(), kept) != 0)) {
    return "log.txt holds more than complete lines of the listing";
  }
  if (run.status == 0) {
    if (kept != listing) return "ended with 0 without the whole listing";
    return "";
  }
  std::set<int> codes = {CodeFor(walk.error)};
  // log.txt is opened without following a link, and its name has no folder: a loop
  // there is a link in its place, refused as access denied whatever is there later.
  if (walk.call->number == SYS_openat && walk.error == ELOOP && run.failed_name == "log.txt") {
    codes = {5};
  }
  if (walk.call->number == SYS_write) codes.insert(101);  // any failed write of text
  if (walk.error == ENOENT) codes.insert(5);              // the listing's name taken away
  if (walk.path == Path::Prompt) codes.insert(3);         // the console ended the input
  // A terminal read that finds nothing is a quiet terminal: the rest of a cursor report
  // then arrives as typed keys, and the path typed names no file.
  if (walk.path == Path::Prompt && walk.call->number == SYS_read && walk.error == EAGAIN) {
    codes.insert(2);
  }
  for (const int code : codes) {
    if (run.status != StatusFor(code)) continue;
    // The report, unless the failed call was a write of it.
    const std::string first = "Runtime error " + std::to_string(code) + " at $";
    if (run.output.find(first) != std::string::npos || walk.call->number == SYS_write) return "";
    return "no report of " + std::to_string(code);
  }
  std::string expected;
  for (const int code : codes) expected += (expected.empty() ? "" : " or ") + std::to_string(code);
  return "ended with " + std::to_string(run.status) + ", not " + expected;
}

// Which uses of a call fail: with the call's first errno every use, with each other
// errno its first two and last two. A call made more than 16 times (a read per entry of
// the directory, a read and an echo per key) repeats the same code between its first
// and last uses: its first eight and last eight are walked.
bool Walked(int use, int uses, bool first_errno) {
  constexpr int kEnds = 8;
  constexpr int kLongRun = 2 * kEnds;
  const int ends = first_errno ? (uses > kLongRun ? kEnds : uses) : 2;
  return use <= ends || use > uses - ends;
}

}  // namespace

int main(int argc, char** argv) {
  g_tool = IMGDIR_BINARY;
  g_image = IMGDIR_SAMPLE_IMAGE;
  const std::string only = argc > 1 ? argv[1] : "";
  std::vector<int> all;
  for (const Call& call : kCalls) all.push_back(call.number);

  std::vector<Walk> walks;
  std::string listings[std::size(kPaths)];
  for (const Path path : kPaths) {
    const Outcome clean = RunOnce(Plan{path, all});
    if (clean.status == kNoFilter) {
      std::printf("skipped: seccomp user notifications are not available here\n");
      return kSkipped;
    }
    if (clean.status != 0) {
      std::printf("FAIL: a clean run on the %s path ended with %d\n", PathName(path), clean.status);
      return 1;
    }
    listings[static_cast<int>(path)] = clean.listing;
    for (std::size_t k = 0; k < all.size(); ++k) {
      const Call& call = kCalls[k];
      if (!only.empty() && only != call.name) continue;
      for (const int error : call.errnos) {
        for (int use = 1; use <= clean.uses[k]; ++use) {
          if (Walked(use, clean.uses[k], error == call.errnos.front())) {
            walks.push_back(Walk{path, &call, error, use});
          }
        }
      }
    }
  }

  std::atomic<std::size_t> next{0};
  std::mutex report;
  int failures = 0;
  std::vector<std::thread> workers;
  workers.reserve(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < walks.size();) {
        const Walk& walk = walks[k];
        const Outcome run =
            RunOnce(Plan{walk.path, {walk.call->number}, walk.call->number, walk.use, walk.error});
        const std::string wrong = Judge(walk, run, listings[static_cast<int>(walk.path)]);
        if (wrong.empty()) continue;
        const std::lock_guard<std::mutex> hold(report);
        ++failures;
        std::printf("FAIL: %s: %s\n", Describe(walk).c_str(), wrong.c_str());
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf(
      "%zu calls, %zu call x errno rows, %zu runs, %d failed\n", std::size(kCalls),
      [] {
        std::size_t rows = 0;
        for (const Call& call : kCalls) rows += call.errnos.size();
        return rows;
      }(),
      walks.size(), failures);
  return failures == 0 ? 0 : 1;
}
