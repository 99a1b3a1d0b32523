// The image is never emptied because of the name by which it reaches the tool: a path
// to log.txt whose run of slashes falls where a long path is cut to be looked up a
// stretch at a time, and one typed at the prompt on a terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_tool.hpp"
#include "support/run_tool.hpp"

namespace imgdir::e2e {
namespace {

// The system looks up at most 4,095 bytes of a path in one call; a longer one is cut
// after its last slash among them, and the rest is looked up from the folder reached.
constexpr std::size_t kOneLookUp = 4095;

// "./" until `length` bytes, one "." last where that length is odd: the current folder.
std::string CurrentFolderFor(std::size_t length) {
  std::string path;
  while (path.size() + 2 <= length) path += "./";
  if (path.size() < length) path += '.';
  return path;
}

// Runs of 1 to 40 slashes before log.txt: ending at the last byte of the first look-up,
// across its end, and just after it. Each is refused with 5, and the image kept whole.
TEST(ListingKept, SlashRunsWhereALongPathIsCut) {
  if (WindowsBuild()) GTEST_SKIP() << "the lookup a stretch at a time belongs to the POSIX build";
  TempDir dir;
  const std::string image = SampleImageBytes();
  ASSERT_TRUE(WriteFile(dir / "log.txt", image));
  int lost = 0;
  for (std::size_t run = 1; run <= 40; ++run) {
    // Where the run begins: its last slash the last byte looked up first; across the
    // cut; its first slash the first byte of the rest.
    for (const std::size_t first : {kOneLookUp - run, kOneLookUp - 1 - run / 2, kOneLookUp}) {
      const std::string path = CurrentFolderFor(first) + std::string(run, '/') + "log.txt";
      const ToolRun result = RunTool(dir.Path(), {.args = {path}});
      const std::string listing = ReadFile(dir / "log.txt");
      EXPECT_EQ(result.status, 5) << run << " slashes from byte " << first;
      if (listing != image) {
        ++lost;
        ADD_FAILURE() << run << " slashes from byte " << first << ": log.txt holds "
                      << listing.size() << " bytes";
        ASSERT_TRUE(WriteFile(dir / "log.txt", image));
      }
    }
  }
  EXPECT_EQ(lost, 0);
}

// log.txt typed at the prompt of a terminal, by any way to it: refused with 5 and kept
// whole. A typed name of nothing leaves the listing empty, as any failed run does.
TEST(ListingKept, TypedAtTheTerminal) {
  if (WindowsBuild()) GTEST_SKIP() << "the terminal belongs to the POSIX build";
  struct Case {
    const char* what;
    std::string typed;
    int status;
    bool kept;
  };
  const Case cases[] = {
      {"its own name", "log.txt", 5, true},
      {"through the current folder", "./log.txt", 5, true},
      {"through the current folder 120 times", CurrentFolderFor(240) + "log.txt", 5, true},
      {"with a slash after it", "log.txt/", 5, true},
      {"a name of nothing", "missing.img", 2, false},
  };
  const std::string image = SampleImageBytes();
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "log.txt", image));
    PtyTool tool(dir.Path());
    ASSERT_TRUE(tool.Started()) << c.what;
    tool.Answer();
    ASSERT_TRUE(tool.Pump(5000, [&] {
      return tool.Output().find("Filename:") != std::string::npos;
    })) << c.what;
    ASSERT_TRUE(tool.Type(c.typed + "\r")) << c.what;
    EXPECT_EQ(tool.Wait(10000), c.status) << c.what;
    const std::string listing = ReadFile(dir / "log.txt");
    EXPECT_TRUE(listing == (c.kept ? image : std::string()))
        << c.what << ": log.txt holds " << listing.size() << " bytes";
  }
}

}  // namespace
}  // namespace imgdir::e2e
