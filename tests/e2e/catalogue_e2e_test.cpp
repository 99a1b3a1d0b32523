// The built tool, run end to end in temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/image_builder.hpp"
#include "support/process.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {
namespace {

// The exit status a run-time error code gives: POSIX keeps 8 bits and the tool exits
// with 255 for a larger code; a Windows build under a launcher shows the code's low
// 8 bits.
int StatusFor(int code) {
  if (WindowsBuild()) return code & 0xFF;
  return code > 255 ? 255 : code;
}

// "./" `times` times: a path that long through the current folder.
std::string CurrentFolderTimes(int times) {
  std::string dots;
  for (int k = 0; k < times; ++k) dots += "./";
  return dots;
}

TEST(EndToEnd, BundledSampleIsTheImageBuildersSample) {
  EXPECT_EQ(ReadFile(IMGDIR_SAMPLE_IMAGE), SampleImageBytes());
}

TEST(EndToEnd, ListsTheSampleAndPrintsNothing) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
  WriteFile(dir / "log.txt", "an older and longer listing that must go\r\n");
  const ToolRun run = RunTool(dir.Path(), {.args = {"sample.img"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing);
  EXPECT_EQ(ReadFile(dir / "sample.img"), SampleImageBytes());  // the image is never written
}

TEST(EndToEnd, PathFromStandardInput) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "my disk.img", SampleImageBytes()));
  for (const char* input : {"my disk.img\n", "my disk.img\r\n", "my disk.img"}) {
    const ToolRun run = RunTool(dir.Path(), {.input = input});
    EXPECT_EQ(run.status, 0) << input;
    EXPECT_EQ(run.output, "") << input;  // no prompt where output is no terminal
    EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing) << input;
  }
}

// A CR ends the path read from standard input, whether a LF follows it or not, as it
// ends a line anywhere: "cr.img" followed by a lone CR names cr.img, not a file whose
// name ends in a CR.
TEST(EndToEnd, CarriageReturnEndsThePipedPath) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "cr.img", SampleImageBytes()));
  ASSERT_TRUE(WriteFile(dir / "cr.img\r", testing::FullImage().Bytes()));
  for (const char* input : {"cr.img\r", "cr.img\r\r\n", "cr.img\rmore.img\n"}) {
    const ToolRun run = RunTool(dir.Path(), {.input = input});
    EXPECT_EQ(run.status, 0) << input;
    EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing) << input;
  }
}

TEST(EndToEnd, FullDirectoryAndImageSizes) {
  struct Case {
    const char* what;
    std::size_t size;
    int status;
    std::size_t listing;
  };
  using testing::kListingLineBytes;
  const Case cases[] = {
      {"directory area exactly", 22528, 0, 128 * kListingLineBytes},
      {"one byte short", 22527, 100, 127 * kListingLineBytes},  // 127 complete lines kept
      {"larger image", 400000, 0, 128 * kListingLineBytes},
      {"one entry", 18464, 100, kListingLineBytes},
      {"no whole entry", 18463, 100, 0},
      {"empty file", 0, 100, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string bytes = testing::FullImage().Bytes();
    bytes.resize(c.size, '\xE5');
    ASSERT_TRUE(WriteFile(dir / "full.img", bytes));
    const ToolRun run = RunTool(dir.Path(), {.args = {"full.img"}});
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.status != 0) {
      EXPECT_TRUE(IsReport(run.output, c.status)) << c.what;
    }
    const std::string listing = ReadFile(dir / "log.txt");
    EXPECT_EQ(listing.size(), c.listing) << c.what;
    EXPECT_EQ(listing.substr(0, kListingLineBytes),
              c.listing == 0 ? "" : testing::ListingLine("FILE000 .DAT"))
        << c.what;
    if (c.listing == 128 * kListingLineBytes) {
      EXPECT_EQ(listing.substr(127 * kListingLineBytes), testing::ListingLine("FILE127 .DAT"))
          << c.what;
    }
  }
}

TEST(EndToEnd, FailuresGiveTheirCodesAndAnEmptyListing) {
  struct Case {
    const char* what;
    std::string argument;
    int status;
  };
  const Case cases[] = {
      {"missing file", "missing.img", 2},
      {"missing folder", "nowhere/disk.img", 3},
      {"missing folder, deeper", "sub/nowhere/disk.img", 3},
      {"a file as a folder", "sample.img/disk.img", 3},
      {"folder as image", "sub", 5},
      {"symbolic link loop", "loop.img", 1921},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
    mkdir((dir / "sub").c_str(), 0755);
    ASSERT_EQ(symlink("loop.img", (dir / "loop.img").c_str()), 0);
    WriteFile(dir / "log.txt", kSampleListing);
    const ToolRun run = RunTool(dir.Path(), {.args = {c.argument}});
    EXPECT_EQ(run.status, StatusFor(c.status)) << c.what;
    EXPECT_TRUE(IsReport(run.output, c.status)) << c.what;
    EXPECT_TRUE(Exists(dir / "log.txt")) << c.what;
    EXPECT_EQ(ReadFile(dir / "log.txt"), "") << c.what;  // emptied before the failure
  }
}

// An image that is the listing file, by any name and by a path of any length, named on
// the command line or piped to the prompt, is refused with 5 before anything is
// emptied: the image stays as it was, byte for byte. So does one named with slashes
// after it.
TEST(EndToEnd, ImageThatIsTheListingFile) {
  struct Case {
    const char* what;
    std::string argument;  // "@" stands for the run's folder's own name, "$" for its path
    std::string input;
    int depth = 0;  // folders nested below the temporary one, where the run is
    int status = 5;
  };
  const std::string dots = CurrentFolderTimes(125);
  const std::string many_dots = CurrentFolderTimes(2100);
  const Case cases[] = {
      {"by its own name", "log.txt", ""},
      {"through the current folder", "./log.txt", ""},
      {"through the parent folder", "../@/log.txt", ""},
      {"by a second name", "second.img", ""},
      {"through a symbolic link", "link.img", ""},
      {"with a slash after it", "log.txt/", ""},
      {"piped to the prompt", "", "log.txt\n"},
      {"piped, through the current folder", "", "./log.txt\n"},
      {"piped, through the current folder 120 times", "", CurrentFolderTimes(120) + "log.txt\n"},
      {"piped, with slashes after it", "", "log.txt//\n"},
      // A line longer than a path the open takes cannot be told from one that names the
      // listing: it is refused as too long, and the listing is left as it was.
      {"piped, through the current folder 125 times, 257 bytes", "", dots + "log.txt\n", 0, 206},
      // Paths longer than any file name the run opens: looked at whole all the same.
      {"by its full path through 24 folders, over 255 bytes", "$/log.txt", "", 24},
      {"by its full path through the folder 125 times", "$/" + dots + "log.txt", ""},
      {"through the current folder 125 times, 257 bytes", dots + "log.txt", ""},
      {"through the current folder 2100 times, 4207 bytes", many_dots + "log.txt", ""},
  };
  for (const Case& c : cases) {
    // A Windows program cannot stand in a folder whose path is longer than MAX_PATH:
    // Wine starts it in another.
    if (c.depth > 0 && WindowsBuild()) continue;
    TempDir top;
    std::string folder = top.Path();
    for (int k = 1; k <= c.depth; ++k) {
      folder += k < 10 ? "/folder_0" : "/folder_";
      folder += std::to_string(k);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    auto in = [&folder](const std::string& name) { return std::string(folder).append("/" + name); };
    const std::string image = SampleImageBytes();
    ASSERT_TRUE(WriteFile(in("log.txt"), image));
    // Only its own row gives the file a second name: log.txt with two names is no
    // listing the tool would write on Linux.
    if (c.argument == "second.img") {
      ASSERT_EQ(link(in("log.txt").c_str(), in("second.img").c_str()), 0);
    }
    ASSERT_EQ(symlink("log.txt", in("link.img").c_str()), 0);
    std::string argument = c.argument;
    if (const auto at = argument.find('@'); at != std::string::npos) {
      argument.replace(at, 1, folder.substr(folder.rfind('/') + 1));
    }
    if (const auto at = argument.find('$'); at != std::string::npos) {
      argument.replace(at, 1, folder);
      ASSERT_GT(argument.size(), 255U) << c.what;
    }
    const ToolRun run = RunTool(
        folder,
        {.args = argument.empty() ? std::vector<std::string>{} : std::vector<std::string>{argument},
         .input = c.input});
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_TRUE(IsReport(run.output, c.status)) << c.what << "\n" << run.output;
    const std::string listing = ReadFile(in("log.txt"));
    EXPECT_TRUE(listing == image) << c.what << ": log.txt holds " << listing.size() << " bytes";
  }
}

TEST(EndToEnd, ReportOfAMissingImage) {
  TempDir dir;
  const ToolRun run = RunTool(dir.Path(), {.args = {"missing.img"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(IsReport(run.output, 2));
  EXPECT_EQ(run.error, "");
  // A code above 255 is reported in full and exits with 255.
  ASSERT_EQ(symlink("loop.img", (dir / "loop.img").c_str()), 0);
  const ToolRun loop = RunTool(dir.Path(), {.args = {"loop.img"}});
  EXPECT_EQ(loop.status, StatusFor(1921));
  EXPECT_TRUE(IsReport(loop.output, 1921));
}

// A path of up to 255 bytes is taken whole; a longer one would be cut to another
// file's name, and is refused before any image is opened, also where it names an
// existing image (only the listing file itself is refused before log.txt is emptied).
TEST(EndToEnd, PathsLongerThan255BytesAreRefused) {
  const std::string name(255, 'd');
  const std::string dots = CurrentFolderTimes(125);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  const Case cases[] = {
      {"255 bytes, argument", {name}, "", 0},
      {"255 bytes, typed", {}, name + "\n", 0},
      {"256 bytes, argument", {name + "x"}, "", 206},
      {"256 bytes, typed", {}, name + "x\n", 206},
      {"300 bytes, argument", {name + std::string(45, 'x')}, "", 206},
      {"300 bytes, typed, another line after it", {}, name + std::string(45, 'x') + "\r\nd\n", 206},
      {"505 bytes to the image, argument", {dots + name}, "", 206},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / name, SampleImageBytes()));
    WriteFile(dir / "log.txt", "an older listing\r\n");
    const ToolRun run = RunTool(dir.Path(), {.args = c.args, .input = c.input});
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(run.output, "") << c.what;
      EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing) << c.what;
    } else {
      EXPECT_TRUE(IsReport(run.output, c.status)) << c.what;
      // A typed line too long to be read whole leaves the listing as it was: it may
      // name it.
      EXPECT_EQ(ReadFile(dir / "log.txt"), c.args.empty() ? "an older listing\r\n" : "") << c.what;
    }
  }
}

// The empty path names no file. Standard output is never taken for the image: it is
// neither positioned nor read, and receives the report and nothing else.
TEST(EndToEnd, EmptyPathNamesNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool read_write;  // standard output opened for reading and writing, as 1<>
  };
  const Case cases[] = {
      {"empty line, output to a new file", {}, "\n", false},
      {"empty argument, empty line, output to a new file", {""}, "\r\n", false},
      {"no input at all, output to a new file", {}, "", false},
      {"empty line, output the image itself", {}, "\n", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "disk.img", SampleImageBytes()));
    WriteFile(dir / "log.txt", "an older listing\r\n");
    const std::string out = c.read_write ? "disk.img" : "report.txt";
    const ToolRun run = RunTool(
        dir.Path(),
        {.args = c.args, .input = c.input, .output_file = out, .output_read_write = c.read_write});
    EXPECT_EQ(run.status, 3) << c.what << "; standard error: " << run.error;
    EXPECT_EQ(ReadFile(dir / "log.txt"), "") << c.what;  // created first, as always
    const std::string written = ReadFile(dir / out);
    if (!c.read_write) {
      EXPECT_TRUE(IsReport(written, 3)) << c.what;
      continue;
    }
    // The report went to the start of the file, over the image's first bytes; nothing
    // else of the file changed.
    const std::string image = SampleImageBytes();
    ASSERT_EQ(written.size(), image.size()) << c.what;
    const std::string report_end = testing::Line(testing::kLineEnd);  // and an empty line
    const std::size_t report = written.find(report_end) + report_end.size();
    EXPECT_TRUE(IsReport(written.substr(0, report), 3)) << c.what;
    EXPECT_EQ(written.substr(report), image.substr(report)) << c.what;
  }
}

TEST(EndToEnd, ZeroByteInTheTypedPath) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "a", SampleImageBytes()));
  const ToolRun run = RunTool(dir.Path(), {.input = std::string("a\0b\n", 4)});
  EXPECT_EQ(run.status, 123);
  EXPECT_TRUE(IsReport(run.output, 123));
}

TEST(EndToEnd, ReportThatCannotBeWrittenKeepsTheCode) {
  TempDir dir;
  const ToolRun closed_pipe =
      RunTool(dir.Path(), {.args = {"missing.img"}, .output_reader_gone = true});
  EXPECT_EQ(closed_pipe.status, 2);  // not killed by the broken pipe
  const ToolRun no_output = RunTool(dir.Path(), {.args = {"missing.img"}, .output_not_open = true});
  EXPECT_EQ(no_output.status, 2);
}

// Share modes: the listing is held for writing, the image for reading.
TEST(EndToEnd, SecondRunCannotTakeAListingInUse) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
  // The first run waits at the prompt, holding log.txt.
  ToolProcess first(dir.Path(), {.keep_input_open = true});
  // Until the first run holds its listing, a second one may still get there first: the
  // file shows before it is held, and a loaded machine (or Wine's start) may take
  // seconds to get that far. A second run that got through is tried again a little
  // later; one that keeps getting through means the listing is not held at all.
  for (int k = 0; k < 6000 && !Exists(dir / "log.txt"); ++k) usleep(10000);
  ASSERT_TRUE(Exists(dir / "log.txt")) << "the first run never created its listing";
  ToolRun second;
  for (int attempt = 0; attempt < 10; ++attempt) {
    usleep(300000);
    second = RunTool(dir.Path(), {.args = {"sample.img"}});
    if (second.status != 0) break;
  }
  EXPECT_EQ(second.status, 5);
  EXPECT_TRUE(IsReport(second.output, 5));
  first.FinishInput("sample.img\n");
  const ToolRun done = first.Wait();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing);
}

// Another process holding `file` with flock(1), shared like a reader ("-s") or
// exclusively like a writer ("-x"), until it is killed with its process group.
pid_t Hold(const TempDir& dir, const char* file, const char* lock) {
  const pid_t pid = testing::StartProcess({
      .command = {"flock", lock, file, "sh", "-c", "touch held; exec sleep 60"},
      .folder = dir.Path(),
      .in_child =
          [] {
            setpgid(0, 0);  // its own group, killed whole
            return 0;
          },
  });
  for (int k = 0; k < 500 && !Exists(dir / "held"); ++k) usleep(10000);
  return pid;
}

void Release(pid_t holder) {
  kill(-holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST(EndToEnd, FilesHeldByOthers) {
  if (WindowsBuild()) GTEST_SKIP() << "advisory locks stand for share modes on Linux only";
  if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flock(1)";
  struct Case {
    const char* what;
    const char* file;
    const char* lock;
    int status;
    const char* listing;
  };
  const Case cases[] = {
      {"image shared with a reader", "sample.img", "-s", 0, kSampleListing.c_str()},
      {"image held by a writer", "sample.img", "-x", 5, ""},
      {"listing held by a reader", "log.txt", "-s", 5, "old\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
    WriteFile(dir / "log.txt", "old\r\n");
    const pid_t holder = Hold(dir, c.file, c.lock);
    ASSERT_TRUE(Exists(dir / "held")) << c.what;
    const ToolRun run = RunTool(dir.Path(), {.args = {"sample.img"}});
    Release(holder);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(ReadFile(dir / "log.txt"), c.listing) << c.what;
  }
}

// Permissions, as a user who is not root.
TEST(EndToEnd, Permissions) {
  if (WindowsBuild()) GTEST_SKIP() << "the Wine prefix belongs to one user";
  const std::string why = CannotDropPrivileges();
  if (!why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    void (*arrange)(const TempDir&);
    int status;
    const char* listing;  // nullptr: no listing file at all
  };
  const Case cases[] = {
      {"read-only image lists", [](const TempDir& d) { chmod((d / "sample.img").c_str(), 0444); },
       0, nullptr},
      {"unreadable image", [](const TempDir& d) { chmod((d / "sample.img").c_str(), 0200); }, 5,
       ""},
      {"read-only listing",
       [](const TempDir& d) {
         WriteFile(d / "log.txt", "old\r\n");
         chmod((d / "log.txt").c_str(), 0444);
       },
       5, "old\r\n"},
      {"folder not writable", [](const TempDir& d) { chmod(d.Path().c_str(), 0555); }, 5, "<none>"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
    c.arrange(dir);
    const ToolRun run = RunTool(dir.Path(), {.args = {"sample.img"}, .as_nobody = true});
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output << run.error;
    const std::string expected = c.listing == nullptr ? kSampleListing : c.listing;
    EXPECT_EQ(Exists(dir / "log.txt") ? ReadFile(dir / "log.txt") : "<none>", expected) << c.what;
    EXPECT_EQ(ReadFile(dir / "sample.img"), SampleImageBytes()) << c.what;
  }
}

}  // namespace
}  // namespace imgdir::e2e

namespace imgdir::e2e {
namespace {

// Runs a shell script with the tool's path (or `program`'s) as $1; gives its exit
// status. The script starts the tool as `$IMGDIR_E2E_LAUNCHER "$1"`, so that a
// launcher, when there is one, goes before it.
int Shell(const std::string& script, const std::string& program = ToolPath()) {
  const std::string command = "sh -c '" + script + "' sh '" + program + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs shell `commands` in a mount namespace of their own, where they may mount what
// a case needs; the tool's path is $1, started as kTool does. Gives the exit status.
int WithMounts(const std::string& commands) {
  return Shell("unshare -m sh -c \"" + commands + "\" sh \"$1\"");
}
const std::string kTool = "$IMGDIR_E2E_LAUNCHER \\\"$1\\\"";

// A read-only file system: the listing cannot be created there, but an image on one
// lists.
TEST(EndToEnd, ReadOnlyFileSystem) {
  if (WindowsBuild()) GTEST_SKIP() << "Linux mounts";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
  mkdir((dir / "ro").c_str(), 0755);
  const std::string mount = "cd " + dir.Path() +
                            " && mount -t tmpfs -o size=1m none ro && cp sample.img ro/ &&"
                            " mount -o remount,ro ro && ";
  if (WithMounts(mount + "true") != 0) {
    GTEST_SKIP() << "cannot mount a file system here (needs root and mount namespaces)";
  }
  EXPECT_EQ(WithMounts(mount + "cd ro && " + kTool + " sample.img"), 5);
  EXPECT_EQ(WithMounts(mount + kTool + " ro/sample.img"), 0);
  EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing);
}

// A full disk. A Windows build writes through a link to /dev/full, a file to Windows; a
// Linux build, which takes no link for its listing, runs on a file system of one page
// that is already full (mounted where only this run sees it).
TEST(EndToEnd, FullDiskIsError101) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "sample.img", SampleImageBytes()));
  if (WindowsBuild()) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ASSERT_EQ(symlink("/dev/full", (dir / "log.txt").c_str()), 0);
    const ToolRun run = RunTool(dir.Path(), {.args = {"sample.img"}});
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(IsReport(run.output, 101));
    return;
  }
  mkdir((dir / "full").c_str(), 0755);
  const std::string mount = "cd " + dir.Path() +
                            " && mount -t tmpfs -o size=4k none full &&"
                            " { head -c 8192 /dev/zero > full/pad; true; } && cd full && ";
  if (WithMounts(mount + "true") != 0) {
    GTEST_SKIP() << "cannot mount a file system here (needs root and mount namespaces)";
  }
  EXPECT_EQ(WithMounts(mount + kTool + " ../sample.img > ../report"), 101);
  EXPECT_TRUE(IsReport(ReadFile(dir / "report"), 101));
}

// A listing that stops growing part-way (a file size limit of 512 bytes: two blocks
// reach the file, the third is refused) keeps its complete lines only.
TEST(EndToEnd, RefusedListingWriteLeavesCompleteLines) {
  if (WindowsBuild()) GTEST_SKIP() << "a POSIX file size limit";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "full.img", testing::FullImage().Bytes()));
  EXPECT_EQ(Shell("cd " + dir.Path() + " && ulimit -f 1 && $IMGDIR_E2E_LAUNCHER \"$1\" full.img"),
            101);
  const std::string listing = ReadFile(dir / "log.txt");
  // 512 bytes reached it: the complete lines among them are kept.
  const std::size_t lines = 512 / testing::kListingLineBytes;
  EXPECT_EQ(listing.size(), lines * testing::kListingLineBytes) << listing;
  EXPECT_EQ(listing.substr(listing.size() - testing::kListingLineBytes),
            testing::ListingLine(testing::Numbered(lines - 1) + " .DAT"));
}

// Report locations are offsets in the program file that addr2line resolves. Another
// platform's build names its addr2line in IMGDIR_E2E_ADDR2LINE and the address its
// offsets count from in IMGDIR_E2E_CODE_BASE (0 for a program linked at fixed
// addresses, whose report gives the addresses themselves); IMGDIR_E2E_ADDR2LINE given
// empty leaves the locations unresolved.
struct Resolver {
  std::string addr2line;
  unsigned long long code_base = 0;
  std::string missing;  // why there is none
};

Resolver ReportResolver() {
  const char* tool = std::getenv("IMGDIR_E2E_ADDR2LINE");
  const char* base = std::getenv("IMGDIR_E2E_CODE_BASE");
  // Given empty: the program carries no debug information (an installed, stripped one).
  if (tool != nullptr && *tool == '\0') return {.missing = "the program has no debug information"};
  if (UnderLauncher() && (tool == nullptr || base == nullptr)) {
    return {.missing = "no addr2line given"};
  }
  Resolver resolver{.addr2line = tool != nullptr ? tool : "addr2line"};
  if (std::system(("command -v " + resolver.addr2line + " >/dev/null 2>&1").c_str()) != 0) {
    return {.missing = "no " + resolver.addr2line};
  }
  resolver.code_base = base != nullptr ? std::strtoull(base, nullptr, 16) : 0;
  return resolver;
}

// What addr2line says of the locations of `lines` (report lines "  $XXXXXXXX") in
// `program`, one source line ("file:line") each.
std::string Resolve(const Resolver& resolver, const std::string& program,
                    const std::vector<std::string>& lines, const TempDir& dir) {
  std::string script = resolver.addr2line + " -e \"$1\"";
  for (const std::string& line : lines) {
    char address[32];
    std::snprintf(address, sizeof address, " 0x%llx",
                  resolver.code_base + std::strtoull(line.substr(3).c_str(), nullptr, 16));
    script += address;
  }
  if (Shell(script + " > " + (dir / "where"), program) != 0) return "addr2line failed";
  return ReadFile(dir / "where");
}

// The documents' recipe turns the report on a missing image into the source lines of
// the check that failed, in the catalogue run, and of start-up's call of the catalogue
// run (tests/check-report-lines.sh finds both in the sources).
TEST(EndToEnd, ReportLocationsResolveToTheSource) {
  const Resolver resolver = ReportResolver();
  if (!resolver.missing.empty()) GTEST_SKIP() << resolver.missing;
  TempDir dir;
  const ToolRun run = RunTool(dir.Path(), {.args = {"missing.img"}});
  ASSERT_EQ(ReportLines(run.output).size(), 4U) << run.output;
  ASSERT_TRUE(WriteFile(dir / "report.txt", run.output));
  char base[32];
  std::snprintf(base, sizeof base, "%llx", resolver.code_base);
  const std::string script = std::string("sh ") + IMGDIR_SOURCE_DIR +
                             "/tests/check-report-lines.sh " + resolver.addr2line + " \"$1\" " +
                             (dir / "report.txt") + " " + base + " > " + (dir / "where") + " 2>&1";
  EXPECT_EQ(Shell(script, ToolPath()), 0) << ReadFile(dir / "where");
}

// A processor fault, met by a test program that starts up as the tool does and reads
// through a null pointer in the place of the catalogue run (tests/posix/fault_probe.cpp):
// run-time error 216, located at the faulting read, with the return into start-up as
// its one frame line. The probe says beforehand which line reads and what the frame
// line must be. Another platform's build names its probe in IMGDIR_E2E_FAULT_PROBE; a
// build for a processor whose fault context the tool does not read says so with
// IMGDIR_E2E_FAULT_CONTEXT=none: its report is located in the fault handler and has no
// frame line.
TEST(EndToEnd, NullReadStopsAtTheRead) {
  const char* given = std::getenv("IMGDIR_E2E_FAULT_PROBE");
  const std::string probe = given != nullptr ? given : UnderLauncher() ? "" : IMGDIR_FAULT_PROBE;
  if (probe.empty()) GTEST_SKIP() << "no fault probe for this build";
  const char* context = std::getenv("IMGDIR_E2E_FAULT_CONTEXT");
  const bool no_context = context != nullptr && std::string(context) == "none";
  TempDir dir;
  const ToolRun run = RunTool(dir.Path(), {.args = {"read-null"}, .program = probe});
  EXPECT_EQ(run.status, 216) << run.error;
  EXPECT_EQ(testing::ReportProblem(run.output, 216, no_context ? 0 : 1), "")
      << run.output << run.error;
  const auto lines = ReportLines(run.output);
  ASSERT_GE(lines.size(), 2U) << run.output;
  if (!no_context) {
    ASSERT_EQ(lines.size(), 4U) << run.output;
    EXPECT_NE(run.error.find("frame $" + lines[2].substr(3) + "\n"), std::string::npos)
        << run.error << run.output;
  }
  const Resolver resolver = ReportResolver();
  if (!resolver.missing.empty()) GTEST_SKIP() << "the location not resolved: " << resolver.missing;
  const std::size_t at = run.error.find("line ");
  ASSERT_NE(at, std::string::npos) << run.error;
  const std::string line = run.error.substr(at + 5, run.error.find('\n', at) - at - 5);
  const std::string where = Resolve(resolver, probe, {lines[1]}, dir);
  const std::string expected =
      no_context ? "fault_signals\\.cpp:" : "fault_probe\\.cpp:" + line + "\\b";
  EXPECT_TRUE(std::regex_search(where, std::regex(expected))) << expected << ": " << where << "\n"
                                                              << run.output;
}

}  // namespace
}  // namespace imgdir::e2e
