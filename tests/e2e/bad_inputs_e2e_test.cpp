// Bad inputs, end to end: images and listings that are no regular files, paths that
// cannot name a file, an image that changes size while it is read, and standard
// handles that are closed. Each run must end, with its report and its code, never
// hang and never crash; a hang shows as status -1.
//
// These are inputs of a Linux system: for a Windows build under a launcher the tests
// are skipped; a Linux build for another processor, under its emulator, takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/image_builder.hpp"
#include "support/process.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {
namespace {

constexpr int kTimeoutSeconds = 30;

std::string FullListing(std::size_t lines) {
  std::string listing;
  for (std::size_t k = 0; k < lines; ++k)
    listing += testing::ListingLine(testing::Numbered(k) + " .DAT");
  return listing;
}

// The exit status that a code gives on Linux.
int Exit(int code) {
  return code > 255 ? 255 : code;
}

std::string Listing(const TempDir& dir) {
  return Exists(dir / "log.txt") ? ReadFile(dir / "log.txt") : "<none>";
}

#define SKIP_FOR_A_WINDOWS_BUILD() \
  if (WindowsBuild()) GTEST_SKIP() << "inputs of a Linux system"

TEST(BadInputs, ImagesThatAreNoRegularFiles) {
  SKIP_FOR_A_WINDOWS_BUILD();
  std::string zero_names;
  for (int k = 0; k < 128; ++k)
    zero_names += testing::ListingLine(std::string(8, '\0') + "." + std::string(3, '\0'));
  struct Case {
    const char* what;
    std::string argument;
    int code;
    std::string listing;
    // Sets the image up; gives a descriptor to close after the run, or -1.
    std::function<int(const TempDir&)> arrange;
  };
  const Case cases[] = {
      {"a FIFO with no writer cannot be positioned", "fifo.img", 132, "",
       [](const TempDir& d) {
         mkfifo((d / "fifo.img").c_str(), 0644);
         return -1;
       }},
      {"a FIFO held open by a writer that writes nothing", "fifo.img", 132, "",
       [](const TempDir& d) {
         mkfifo((d / "fifo.img").c_str(), 0644);
         return open((d / "fifo.img").c_str(), O_RDWR | O_NONBLOCK);
       }},
      {"/dev/zero: 128 entries of zero bytes, all listed", "/dev/zero", 0, zero_names,
       [](const TempDir&) { return -1; }},
      {"/dev/null: ends before the first entry", "/dev/null", 100, "",
       [](const TempDir&) { return -1; }},
      {"a socket", "socket.img", 55, "",
       [](const TempDir& d) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, (d / "socket.img").c_str(), sizeof address.sun_path - 1);
         bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         return fd;
       }},
      {"a symbolic link loop on the way", "loop/disk.img", 1921, "",
       [](const TempDir& d) {
         EXPECT_EQ(symlink("loop", (d / "loop").c_str()), 0) << std::strerror(errno);
         return -1;
       }},
      {"a symbolic link to nothing", "dangling.img", 2, "",
       [](const TempDir& d) {
         EXPECT_EQ(symlink("nothing.img", (d / "dangling.img").c_str()), 0) << std::strerror(errno);
         return -1;
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "log.txt", "an older listing\r\n");
    const int held = c.arrange(dir);
    const ToolRun run =
        RunTool(dir.Path(), {.args = {c.argument}, .timeout_seconds = kTimeoutSeconds});
    if (held >= 0) close(held);
    EXPECT_EQ(run.status, Exit(c.code)) << c.what;
    if (c.code != 0) {
      EXPECT_TRUE(IsReport(run.output, c.code)) << c.what;
    } else {
      EXPECT_EQ(run.output, "") << c.what;
    }
    EXPECT_EQ(run.error, "") << c.what;
    EXPECT_EQ(Listing(dir), c.listing) << c.what;
  }
}

TEST(BadInputs, ListingThatIsNoRegularFile) {
  SKIP_FOR_A_WINDOWS_BUILD();
  struct Case {
    const char* what;
    int code;
    void (*arrange)(const TempDir&);
  };
  const Case cases[] = {
      {"a FIFO with no reader", 55,
       [](const TempDir& d) { mkfifo((d / "log.txt").c_str(), 0644); }},
      {"a symbolic link to itself", 5,
       [](const TempDir& d) {
         EXPECT_EQ(symlink("log.txt", (d / "log.txt").c_str()), 0) << std::strerror(errno);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
    c.arrange(dir);
    const ToolRun run =
        RunTool(dir.Path(), {.args = {"sample.img"}, .timeout_seconds = kTimeoutSeconds});
    EXPECT_EQ(run.status, Exit(c.code)) << c.what;
    EXPECT_TRUE(IsReport(run.output, c.code)) << c.what;
    EXPECT_EQ(ReadFile(dir / "sample.img"), SampleImageBytes()) << c.what;
  }
}

// log.txt in a folder that others may write to, where one of them has put something
// in its place, or in a folder of the run's own user: the run writes through nothing
// to another file, as root or not. An ordinary file is still emptied and written, and
// a FIFO's reader gets the listing.
TEST(BadInputs, ListingIsNeverWrittenThroughALink) {
  SKIP_FOR_A_WINDOWS_BUILD();
  const std::string other = "another file\n";
  constexpr int kNotHere = -2;  // the row cannot be set up here
  struct Case {
    const char* what;
    int code;
    // Puts something in the place of log.txt; gives the reading end of a FIFO to read
    // the listing from, -1, or kNotHere.
    int (*arrange)(const TempDir&);
  };
  const Case cases[] = {
      {"an ordinary file", 0,
       [](const TempDir& d) {
         WriteFile(d / "log.txt", "old\r\n");
         return chmod((d / "log.txt").c_str(), 0666) == 0 ? -1 : kNotHere;
       }},
      {"a FIFO with a reader", 0,
       [](const TempDir& d) {
         if (mkfifo((d / "log.txt").c_str(), 0666) != 0) return kNotHere;
         chmod((d / "log.txt").c_str(), 0666);
         return open((d / "log.txt").c_str(), O_RDONLY | O_NONBLOCK);
       }},
      {"a symbolic link to another file", 5,
       [](const TempDir& d) {
         return symlink("other", (d / "log.txt").c_str()) == 0 ? -1 : kNotHere;
       }},
      {"a symbolic link to nothing", 5,
       [](const TempDir& d) {
         return symlink("created", (d / "log.txt").c_str()) == 0 ? -1 : kNotHere;
       }},
      {"a second name of another file", 5,
       [](const TempDir& d) {
         return link((d / "other").c_str(), (d / "log.txt").c_str()) == 0 ? -1 : kNotHere;
       }},
      {"a device (the null device's numbers)", 5,
       [](const TempDir& d) {
         return mknod((d / "log.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? -1 : kNotHere;
       }},
  };
  constexpr uid_t kNobody = 65534;  // the user the unprivileged runs take
  const std::string unprivileged = CannotDropPrivileges();
  for (const bool as_nobody : {false, true}) {
    if (as_nobody && !unprivileged.empty()) {
      std::printf("not run as another user: %s\n", unprivileged.c_str());
      continue;
    }
    for (const bool shared : {true, false}) {
      for (const Case& c : cases) {
        TempDir dir;
        const std::string what = std::string(c.what) + (as_nobody ? ", as nobody" : ", as root") +
                                 (shared ? ", folder open to all" : ", folder of the run's user");
        if (!shared) {
          const uid_t owner = as_nobody ? kNobody : getuid();
          ASSERT_EQ(chown(dir.Path().c_str(), owner, as_nobody ? kNobody : getgid()), 0) << what;
          ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0) << what;
        }
        ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
        ASSERT_TRUE(WriteFile(dir / "other", other));
        chmod((dir / "other").c_str(), 0666);  // writable by the unprivileged run too
        const int reader = c.arrange(dir);
        if (reader == kNotHere) {
          std::printf("not set up here: %s\n", what.c_str());
          continue;
        }
        const ToolRun run = RunTool(
            dir.Path(),
            {.args = {"sample.img"}, .as_nobody = as_nobody, .timeout_seconds = kTimeoutSeconds});
        EXPECT_EQ(run.status, c.code) << what << "\n" << run.output << run.error;
        if (c.code != 0) {
          EXPECT_TRUE(IsReport(run.output, c.code)) << what;
        }
        EXPECT_EQ(ReadFile(dir / "other"), other) << what;
        EXPECT_FALSE(Exists(dir / "created")) << what;
        if (reader >= 0) {
          char listing[4096];
          const ssize_t n = read(reader, listing, sizeof listing);
          close(reader);
          EXPECT_EQ(std::string(listing, n > 0 ? static_cast<std::size_t>(n) : 0), kSampleListing)
              << what;
        } else if (c.code == 0) {
          EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing) << what;
        }
      }
    }
  }
}

// The refusal of a second name holds while someone makes log.txt a second name of
// another file and takes that name away again, as fast as they can: whenever the tool
// opens log.txt as the other file, the name is gone or the file has two names by the
// time it looks, and it must not write. The other file is never written, over a few
// thousand runs (fewer under an emulator, bounded by time). The test folder is open to
// all, as /tmp is: in a folder of the run's own user no one else can take a name away.
TEST(BadInputs, LinkRefusalHoldsUnderARace) {
  SKIP_FOR_A_WINDOWS_BUILD();
  constexpr int kRuns = 3000;
  constexpr auto kTimeLimit = std::chrono::seconds(20);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
  const std::string other = "another file, never to be written\n";
  const std::string other_path = dir / "other";
  const std::string listing_path = dir / "log.txt";
  ASSERT_TRUE(WriteFile(other_path, other));
  std::vector<std::string> command = ToolCommand();
  command.emplace_back("sample.img");
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);

  std::atomic<bool> stop{false};
  std::atomic<int> linked{0};
  std::atomic<int> link_error{0};  // other than a log.txt of the run's own in the way
  std::thread racer([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (link(other_path.c_str(), listing_path.c_str()) == 0) {
        linked.fetch_add(1, std::memory_order_relaxed);
      } else if (errno != EEXIST) {
        link_error = errno;
      }
      unlink(listing_path.c_str());
    }
  });
  int runs = 0;
  int listed = 0;
  int refused = 0;
  std::vector<int> others;
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (runs < kRuns && std::chrono::steady_clock::now() < deadline) {
    const pid_t pid =
        testing::StartProcess({.command = command, .folder = dir.Path(), .output = null});
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ++runs;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (code == 0) {
      ++listed;
    } else if (code == 5) {
      ++refused;
    } else {
      others.push_back(code);
    }
    if (ReadFile(other_path) != other) break;
  }
  stop = true;
  racer.join();
  close(null);
  std::printf("%d runs: %d listed, %d refused\n", runs, listed, refused);
  EXPECT_EQ(link_error.load(), 0) << "link: " << std::strerror(link_error.load());
  EXPECT_GT(linked.load(), 0) << "log.txt was never made a second name of the other file";
  const std::string after = ReadFile(other_path);
  EXPECT_TRUE(after == other) << "written in run " << runs << ": " << after.size()
                              << " bytes: " << after.substr(0, 60);
  EXPECT_TRUE(others.empty()) << others.size() << " runs ended otherwise, first with "
                              << others.front();
}

// Paths typed on redirected input, or given as the argument, that cannot name the
// image: zero bytes, and names at the 255-byte limit of the path and of a file name.
TEST(BadInputs, PathsAtTheLimits) {
  SKIP_FOR_A_WINDOWS_BUILD();
  const std::string name255(255, 'n');
  const std::string missing255(255, 'm');
  std::string deep255;
  while (deep255.size() < 246) deep255 += "d/";
  deep255 += "disk.img";
  deep255.resize(255, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int code;
  };
  const Case cases[] = {
      {"a zero byte alone", {}, std::string("\0\n", 2), 123},
      {"a zero byte first", {}, std::string("\0sample.img\n", 12), 123},
      {"a zero byte last", {}, std::string("sample.img\0\n", 12), 123},
      {"255 zero bytes", {}, std::string(255, '\0') + "\n", 123},
      {"a zero byte beyond the 255th makes the path too long",
       {},
       name255 + std::string("\0x\n", 3),
       206},
      {"a 255-byte name, typed", {}, name255 + "\n", 0},
      {"a 255-byte name that does not exist, typed", {}, missing255 + "\n", 2},
      {"a 255-byte name that does not exist, as argument", {missing255}, "", 2},
      {"a 256-byte argument is too long, though its first 255 bytes name a file",
       {name255 + "x"},
       "",
       206},
      {"a 255-byte path through folders that do not exist", {deep255}, "", 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
    ASSERT_TRUE(WriteFile(dir / name255, SampleImageBytes()));
    const ToolRun run =
        RunTool(dir.Path(), {.args = c.args, .input = c.input, .timeout_seconds = kTimeoutSeconds});
    EXPECT_EQ(run.status, Exit(c.code)) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(run.output, "") << c.what;
      EXPECT_EQ(Listing(dir), kSampleListing) << c.what;
    } else {
      EXPECT_TRUE(IsReport(run.output, c.code)) << c.what;
      EXPECT_EQ(Listing(dir), "") << c.what;
    }
  }
}

// A closed standard handle is no handle at all: every use of it fails as an invalid
// handle (6), and no file of the run takes its place. In particular the report never
// lands in "log.txt".
TEST(BadInputs, ClosedStandardHandles) {
  SKIP_FOR_A_WINDOWS_BUILD();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool input_not_open, output_not_open, error_not_open;
    int code;
    const char* listing;
  };
  const Case cases[] = {
      {"output closed, image lists", {"sample.img"}, false, true, false, 0, kSampleListing.c_str()},
      {"output closed, image missing", {"missing.img"}, false, true, false, 2, ""},
      {"output closed, image ends early",
       {"short.img"},
       false,
       true,
       false,
       100,
       kSampleListing.c_str()},
      {"output closed, the empty path names no file", {""}, false, true, false, 3, ""},
      {"input closed, no path to prompt for", {}, true, false, false, 6, ""},
      {"input closed, path given", {"sample.img"}, true, false, false, 0, kSampleListing.c_str()},
      {"all three closed, image missing", {"missing.img"}, true, true, true, 2, ""},
      {"all three closed, image lists",
       {"sample.img"},
       true,
       true,
       true,
       0,
       kSampleListing.c_str()},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
    ASSERT_TRUE(WriteFile(dir / "short.img", SampleImageBytes().substr(0, 20000)));
    const ToolRun run = RunTool(dir.Path(), {.args = c.args,
                                             .input_not_open = c.input_not_open,
                                             .output_not_open = c.output_not_open,
                                             .error_not_open = c.error_not_open,
                                             .timeout_seconds = kTimeoutSeconds});
    EXPECT_EQ(run.status, Exit(c.code)) << c.what;
    if (!c.output_not_open && c.code != 0) {
      EXPECT_TRUE(IsReport(run.output, c.code)) << c.what;
    } else {
      EXPECT_EQ(run.output, "") << c.what;
    }
    EXPECT_EQ(Listing(dir), c.listing) << c.what;
    EXPECT_EQ(ReadFile(dir / "sample.img"), SampleImageBytes()) << c.what;
  }
}

#if defined(__x86_64__)

// Runs the tool under ptrace with its standard output going to "out.txt"; when it
// enters its `nth` read of 32 bytes (an entry of the directory), `change` runs while it
// waits. Status -2 when it cannot be traced here, -1 when it did not end in time.
int RunChangingTheImage(const TempDir& dir, const std::vector<std::string>& args, int nth,
                        const std::function<void()>& change) {
  std::vector<std::string> command = ToolCommand();
  command.insert(command.end(), args.begin(), args.end());
  const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = testing::StartProcess({
      .command = command,
      .folder = dir.Path(),
      .output = out,
      .in_child = [] { return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 125; },
  });
  close(out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  int reads = 0;
  bool entering = true;
  bool options_set = false;
  int status = 0;
  for (;;) {
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (WIFEXITED(status))
      return WEXITSTATUS(status) == 125 && !options_set ? -2 : WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    int pass_on = 0;
    if (!options_set) {
      // The stop at exec.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
      options_set = true;
    } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (entering) {
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        if (regs.orig_rax == SYS_read && regs.rdx == 32 && ++reads == nth) change();
      }
      entering = !entering;
    } else {
      pass_on = WSTOPSIG(status);
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on)));
  }
}

TEST(BadInputs, ImageThatChangesSizeWhileItIsRead) {
  SKIP_FOR_A_WINDOWS_BUILD();
  const std::string full = testing::FullImage().Bytes().substr(0, testing::kDirectoryEnd);
  struct Case {
    const char* what;
    std::size_t size_before;
    int nth;  // the read the change comes before
    std::size_t size_after;
    int code;
    std::size_t lines;
  };
  const Case cases[] = {
      {"cut inside entry 10 before its read", full.size(), 11, 18432 + 32 * 10 + 5, 100, 10},
      {"emptied before the first read", full.size(), 1, 0, 100, 0},
      {"cut at entry 100 before its read", full.size(), 101, 18432 + 32 * 100, 100, 100},
      {"grown to the whole directory before entry 3", 18432 + 32 * 3, 4, full.size(), 0, 128},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "full.img", full.substr(0, c.size_before)));
    const std::string image = dir / "full.img";
    const int status = RunChangingTheImage(dir, {"full.img"}, c.nth, [&] {
      ASSERT_TRUE(WriteFile(image, full.substr(0, c.size_after)));
    });
    if (status == -2) GTEST_SKIP() << "ptrace is not allowed here";
    EXPECT_EQ(status, c.code) << c.what;
    if (c.code != 0) {
      EXPECT_TRUE(IsReport(ReadFile(dir / "out.txt"), c.code)) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dir / "out.txt"), "") << c.what;
    }
    EXPECT_EQ(Listing(dir), FullListing(c.lines)) << c.what;
  }
}

#endif

}  // namespace
}  // namespace imgdir::e2e
