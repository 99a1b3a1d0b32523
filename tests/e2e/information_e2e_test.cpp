// The words that ask the tool about itself, end to end: they are answered on standard
// output with status 0, and the folder's log.txt is neither created nor emptied.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/image_builder.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {
namespace {

constexpr const char* kOldListing = "an older listing that must stay\r\n";

TEST(Information, HelpAndVersionTouchNoFile) {
  struct Case {
    std::vector<std::string> args;
    std::string starts;  // what the answer starts with
  };
  std::vector<Case> cases = {
      {{"--help"}, testing::Line("Usage: imgdir [IMAGE]")},
      {{"--version"}, testing::Line("imgdir " IMGDIR_VERSION)},
      // Only the first word counts.
      {{"--help", "sample.img"}, testing::Line("Usage: imgdir [IMAGE]")},
  };
  if (WindowsBuild()) cases.push_back({{"/?"}, testing::Line("Usage: imgdir [IMAGE]")});
  for (const Case& c : cases) {
    const std::string what = c.args[0];
    // A listing with content stays as it was; where a folder stands in log.txt's place,
    // which no run could create, the answer comes all the same.
    for (const bool folder : {false, true}) {
      TempDir dir;
      if (folder) {
        ASSERT_EQ(mkdir((dir / "log.txt").c_str(), 0755), 0);
      } else {
        ASSERT_TRUE(WriteFile(dir / "log.txt", kOldListing));
      }
      const ToolRun run = RunTool(dir.Path(), {.args = c.args});
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(run.output.substr(0, c.starts.size()), c.starts) << what;
      EXPECT_EQ(run.error, "") << what;
      if (!folder) {
        EXPECT_EQ(ReadFile(dir / "log.txt"), kOldListing) << what;
      }
    }
  }
}

// The help says, a line each, what a newcomer needs before the first run: what a run
// does to log.txt, which words are options, what becomes of further arguments, that a
// blank image lists junk (the image made, and mkfs.cpm forgotten), where the exit
// statuses are explained, and where the manual is.
TEST(Information, HelpSaysWhatARunDoesToLogTxt) {
  TempDir dir;
  const ToolRun run = RunTool(dir.Path(), {.args = {"--help"}});
  // A line of its own: the line before it ended, and it ends.
  const auto whole_line = [](const char* text) {
    return testing::Line(std::string(testing::kLineEnd).append(text));
  };
  for (const std::string& line : {
           std::string("empties log.txt in the current folder"),
           whole_line("Only these exact words are options; ./-h reaches a file named -h."),
           whole_line("Arguments after the first are ignored."),
           whole_line("A blank image (no mkfs.cpm yet) or one of another layout lists junk, "
                      "status 0."),
           whole_line("Exit status: 0, or the error's number, which the manual's EXIT STATUS "
                      "explains."),
           std::string("man imgdir"),
       }) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  // Every line fits a terminal of 80 columns, without touching its last one.
  std::size_t start = 0;
  for (std::size_t end; (end = run.output.find(testing::kLineEnd, start)) != std::string::npos;
       start = end + testing::kLineEnd.size()) {
    EXPECT_LT(end - start, 80U) << run.output.substr(start, end - start);
  }
  EXPECT_FALSE(Exists(dir / "log.txt"));
}

// An answer that cannot be written ends as any failed text write does, with run-time
// error 101, still without touching log.txt.
TEST(Information, AnswerWithoutStandardOutput) {
  if (WindowsBuild()) GTEST_SKIP() << "a Linux process started without its descriptor 1";
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "log.txt", kOldListing));
  const ToolRun run = RunTool(dir.Path(), {.args = {"--version"}, .output_not_open = true});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(ReadFile(dir / "log.txt"), kOldListing);
}

// Any other first word is an image path as before: a file named --help is listed as
// ./--help, a word that only resembles one names no file, and on Linux "/?" is a path.
TEST(Information, OtherWordsArePaths) {
  struct Case {
    std::string arg;
    int status;
  };
  // Windows names files without regard to case: there --HELP is the file --help.
  std::vector<Case> cases = {{"./--help", 0},
                             {"-h", 2},
                             {"--HELP", WindowsBuild() ? 0 : 2},
                             {"--help=x", 2},
                             {"--version ", 2}};
  if (!WindowsBuild()) cases.push_back({"/?", 2});
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "--help", SampleImageBytes()));
    ASSERT_TRUE(WriteFile(dir / "log.txt", kOldListing));
    const ToolRun run = RunTool(dir.Path(), {.args = {c.arg}});
    EXPECT_EQ(run.status, c.status) << c.arg;
    if (c.status == 0) {
      EXPECT_EQ(run.output, "") << c.arg;
      EXPECT_EQ(ReadFile(dir / "log.txt"), kSampleListing) << c.arg;
    } else {
      EXPECT_TRUE(IsReport(run.output, c.status)) << c.arg;
      EXPECT_EQ(ReadFile(dir / "log.txt"), "") << c.arg;
    }
  }
}

}  // namespace
}  // namespace imgdir::e2e
