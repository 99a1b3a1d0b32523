/*
 * Tests how the runtime splits a command line into words and builds the argument list from it.
 * SplitCases gives one table of lines with their expected counts and words. CommandLineSplit calls
 * SplitCommandLine twice on each line: once with no buffer to measure, then to fill a buffer of
 * that size. ArgumentListFromCommandLine feeds the same lines through the fake platform's command
 * line and checks each fetched argument, cut as Cut describes. The ArgumentList fixture installs a
 * fake platform before the runtime's start-up steps and releases the list after each test; the
 * other tests cover argv input, argument 0, refused memory and the exit path.
 */
#include "runtime/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/io_result.hpp"
#include "runtime/startup.hpp"
#include "runtime/std_streams.hpp"
#include "support/image_builder.hpp"
#include "support/report.hpp"

namespace imgdir::runtime {
namespace {

using platform::FakeCall;
using platform::FakeExit;
using platform::FakePlatform;

struct SplitCase {
  std::string what;
  std::string line;                // the whole command line, program word included
  std::int32_t count;              // the program word included
  std::vector<std::string> words;  // words 1 and up
};

// A case shows as what it is about, in lists and failures.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.what;
}

std::vector<SplitCase> SplitCases() {
  // 300 bytes cycling a to z, longer than the 255 a fetch keeps, so fetching it gives its first
  // 255 bytes marked "+".
  const std::string long_word = [] {
    std::string word;
    for (int k = 0; k < 300; ++k) word += static_cast<char>('a' + k % 26);
    return word;
  }();
  std::vector<SplitCase> cases = {
      {"empty", "", 0, {}},
      {"separators only", " \t\r\n ", 0, {}},
      {"program word only", "imgdir", 1, {}},
      {"program word and blanks", "imgdir  \t ", 1, {}},
      {"two quotes", R"(imgdir "")", 2, {""}},
      {"a lone quote", R"(imgdir ")", 2, {""}},
      {"quoted path with blanks",
       R"(imgdir "C:\Disk images\a.img")",
       2,
       {R"(C:\Disk images\a.img)"}},
      {"unquoted blanks", R"(imgdir C:\Disk images\a.img)", 3, {R"(C:\Disk)", R"(images\a.img)"}},
      {"run inside a word", R"(imgdir a"b c"d e)", 3, {"ab cd", "e"}},
      {"doubled quote outside a run", R"(imgdir abc""def)", 2, {"abcdef"}},
      {"doubled quote inside a run", R"(imgdir "a""b" c)", 3, {"ab", "c"}},
      {"doubled quote, then a blank in the run", R"(imgdir "a"" b")", 2, {"a b"}},
      {"three quotes open a run", R"(imgdir """a b)", 2, {"a b"}},
      {"doubled quote as a word", R"(imgdir a "" b)", 4, {"a", "", "b"}},
      {"unclosed run", R"(imgdir "abc def)", 2, {"abc def"}},
      {"quote at the end", R"(imgdir abc")", 2, {"abc"}},
      {"backslash before the closing quote", R"(imgdir "C:\dir\" x)", 3, {R"(C:\dir\)", "x"}},
      {"backslash before an opening quote", R"(imgdir a\"b c" d)", 3, {R"(a\b c)", "d"}},
      {"two backslashes before a quote", R"(imgdir \\"a b")", 2, {R"(\\a b)"}},
      {"control bytes inside a run", "imgdir \"a\tb\r\nc\" d", 3, {"a\tb\r\nc", "d"}},
      {"case and slashes unchanged", "imgdir /Disks/A.Img", 2, {"/Disks/A.Img"}},
      {"blanks before the program word", "   imgdir a", 2, {"a"}},
      {"quoted program word with blanks", R"("C:\Program Files\imgdir.exe" a.img)", 2, {"a.img"}},
      {"program word with a run inside", R"(C:\Program" "Files\imgdir.exe a.img)", 2, {"a.img"}},
      {"no program word", "a.img", 1, {}},
      {"300-byte argument", "imgdir " + long_word + " b", 3, {long_word, "b"}},
  };
  // Bytes 1 to 32 are each expected to separate words as a blank does, placed before, between,
  // doubled and after; byte 9 gives "\timgdir\ta\t\tb\t", 3 words with a and b. Byte 0 is left out
  // because c_str() would end the line there.
  for (int byte = 0x01; byte <= 0x20; ++byte) {
    const std::string sep(1, static_cast<char>(byte));
    cases.push_back({"separator " + std::to_string(byte),
                     sep + "imgdir" + sep + "a" + sep + sep + "b" + sep,
                     3,
                     {"a", "b"}});
  }
  // Bytes 127 to 255 are expected to be part of a word: with byte 128, "imgdir\x80 \x80a\x80b\x80"
  // gives 2 words, the second "\x80a\x80b\x80" whole.
  for (int byte = 0x7F; byte <= 0xFF; ++byte) {
    const std::string b(1, static_cast<char>(byte));
    cases.push_back({"byte " + std::to_string(byte),
                     "imgdir" + b + " " + b + "a" + b + "b" + b,
                     2,
                     {b + "a" + b + "b" + b}});
  }
  return cases;
}

// The words that a filled split holds, one after another, each zero-terminated.
std::vector<std::string> WordsOf(const std::string& filled, std::int32_t count) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // The filled split holds words 1 and up, not the program word, so count - 1 words are read; a
  // missing terminator ends the reading early, and the comparison then fails instead of running
  // past the buffer.
  for (std::int32_t k = 1; k < count && at < filled.size(); ++k) {
    const std::size_t end = filled.find('\0', at);
    if (end == std::string::npos) break;
    words.push_back(filled.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Argument n as fetched, "+" added when the text is marked overlong.
std::string Fetched(std::int32_t n) {
  ShortText text;
  const std::string stale(300, '?');
  // A fetch that left the text alone would show these '?' bytes instead of the expected word or
  // "".
  text.Assign(stale.data(), stale.size());  // a fetch replaces whatever the text held
  FetchArgument(n, text);
  return std::string(text.View()) + (text.overlong ? "+" : "");
}

// What fetching `word` gives: its first 255 bytes, marked when there were more.
std::string Cut(const std::string& word) {
  // A 300-byte word gives its first 255 bytes and "+"; a word of 255 bytes or fewer comes back
  // unchanged.
  return word.substr(0, 255) + (word.size() > 255 ? "+" : "");
}

class ArgumentList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake goes in before the stop, exit steps and streams are set up, so those steps see it;
    // g_io_result is cleared so an earlier test's error does not carry over.
    platform::Install(fake);
    ResetStop();
    RegisterExitSteps();
    g_io_result = 0;
    OpenStandardStreams();
  }
  // Releasing here lets the next test's build start from no list.
  void TearDown() override { ReleaseArgumentList(); }

  FakePlatform fake;
};

// Each split case is a test of its own, named by what it shows.
std::string CaseName(const ::testing::TestParamInfo<SplitCase>& info) {
  // Test names take only letters, digits and underscores, so "separator 9" becomes "separator_9".
  std::string name;
  for (const char c : info.param.what) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += word ? c : '_';
  }
  return name;
}

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, WordsByTheRule) {
  const SplitCase& c = GetParam();
  // A null buffer only measures: the count and the number of bytes the words need.
  const WordSplit size = SplitCommandLine(c.line.c_str(), nullptr);
  EXPECT_EQ(size.count, c.count);

  // Filling writes exactly the bytes that measuring gave, no more.
  std::string filled(size.bytes + 1, '#');
  // The buffer has one '#' past the measured size; the check that follows proves the fill never
  // writes it.
  const WordSplit fill = SplitCommandLine(c.line.c_str(), filled.data());
  EXPECT_EQ(fill.count, size.count);
  EXPECT_EQ(fill.bytes, size.bytes);
  EXPECT_EQ(filled.back(), '#');
  filled.pop_back();
  EXPECT_EQ(WordsOf(filled, size.count), c.words);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineSplit, ::testing::ValuesIn(SplitCases()), CaseName);

class ArgumentListFromCommandLine : public ArgumentList,
                                    public ::testing::WithParamInterface<SplitCase> {};

TEST_P(ArgumentListFromCommandLine, BuiltFromTheCommandLine) {
  const SplitCase& c = GetParam();
  fake.program_path = "C:\\Tools\\imgdir.exe";
  fake.command_line = c.line.c_str();
  // With no argv the list is built from the fake's command line, while argument 0 comes from
  // program_path.
  BuildArgumentList(0, nullptr);
  ASSERT_EQ(ArgumentCount(), c.count);
  // Argument 0 is the program's path, whatever the program word says.
  EXPECT_EQ(Fetched(0), c.count > 0 ? fake.program_path : "");
  for (std::int32_t k = 1; k < c.count; ++k) {
    EXPECT_EQ(Fetched(k), Cut(c.words[static_cast<std::size_t>(k - 1)])) << "argument " << k;
  }
  // Indexes below 0 or at and past the count all give the empty text.
  EXPECT_EQ(Fetched(-1), "");
  EXPECT_EQ(Fetched(c.count), "");
  EXPECT_EQ(Fetched(c.count + 1), "");
  EXPECT_EQ(ArgumentCount(), c.count) << "fetching changed the list";
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentListFromCommandLine, ::testing::ValuesIn(SplitCases()),
                         CaseName);

TEST_F(ArgumentList, AlreadySplitWordsAreTakenAsTheyAre) {
  const std::string long_word(300, 'x');
  struct ArgvCase {
    const char* what;
    std::vector<const char*> argv;
  };
  const ArgvCase cases[] = {
      {"no argv at all", {}},
      {"program word only", {"imgdir"}},
      {"words with blanks, quotes and backslashes",
       {"./imgdir", "a b", R"("q")", R"(C:\dir\" x)", "", "\t"}},
      {"a 300-byte word", {"imgdir", long_word.c_str()}},
  };
  for (const ArgvCase& c : cases) {
    const auto argc = static_cast<int>(c.argv.size());
    // An empty argv gives a count of 0, and then argument 0 is "" too.
    BuildArgumentList(argc, c.argv.data());
    ASSERT_EQ(ArgumentCount(), argc) << c.what;
    EXPECT_EQ(Fetched(0), argc > 0 ? fake.program_path : "") << c.what;
    for (int k = 1; k < argc; ++k) {
      EXPECT_EQ(Fetched(k), Cut(c.argv[static_cast<std::size_t>(k)]))
          << c.what << ", argument " << k;
    }
    EXPECT_EQ(Fetched(argc), "") << c.what;
    // Each case is released before the next build, so no list is carried from one case to the
    // next.
    ReleaseArgumentList();
  }
}

// The program's path is cut as any argument is: a path of 255 bytes whole, a longer
// one to its first 255, marked.
TEST_F(ArgumentList, ArgumentZeroIsCutAsAnyArgument) {
  const char* const argv[] = {"imgdir"};
  BuildArgumentList(1, argv);
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}, std::size_t{300}}) {
    // A slash and length - 1 bytes make the path exactly `length` bytes: 255 comes back whole, 256
    // and 300 as 255 bytes and "+".
    fake.program_path = "/" + std::string(length - 1, 'p');
    EXPECT_EQ(Fetched(0), Cut(fake.program_path)) << length << " bytes";
  }
}

TEST_F(ArgumentList, RefusedMemoryStopsWithRunTimeError203) {
  const char* const argv[] = {"imgdir", "a.img"};
  // The same argv both times; one pass also sets the fake's command line, the other leaves it
  // null.
  for (const char* line : {"imgdir a.img", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(line != nullptr ? "command line" : "already split");
    FakePlatform refusing;
    platform::Install(refusing);
    ResetStop();
    RegisterExitSteps();
    OpenStandardStreams();
    refusing.command_line = line;
    // The first Allocate call is refused, so the build stops before any list exists.
    refusing.FailCall(FakeCall::Allocate, 1, platform::winerr::kNotEnoughMemory);
    try {
      BuildArgumentList(2, argv);
      ADD_FAILURE() << "the build returned";
    } catch (const FakeExit& exit) {
      EXPECT_EQ(exit.status, 203U);
    }
    // The report is looked for on the first line of what was written.
    const std::string first = refusing.output.substr(0, refusing.output.find(testing::kLineEnd));
    EXPECT_NE(testing::ReportLocation(first, rte::kOutOfMemory), "") << first;
    // After the stop there is no list: the count is 0 and fetching gives "".
    EXPECT_EQ(ArgumentCount(), 0);
    EXPECT_EQ(Fetched(1), "");
    // The fixture's fake goes back in so TearDown releases through it.
    platform::Install(fake);
  }
}

TEST_F(ArgumentList, TheExitPathReleasesTheList) {
  fake.command_line = "imgdir a.img";
  BuildArgumentList(0, nullptr);
  ASSERT_EQ(Fetched(1), "a.img");
  try {
    // Under the fake, the exit path ends by throwing FakeExit instead of ending the process.
    TakeExitPath();
  } catch (const FakeExit& exit) {
    EXPECT_EQ(exit.status, 0U);
  }
  EXPECT_EQ(ArgumentCount(), 0);
  EXPECT_EQ(Fetched(1), "");
  // The list took one allocation, and the exit path gave back exactly what was allocated.
  EXPECT_EQ(fake.allocated.size(), 1U);
  EXPECT_EQ(fake.released, fake.allocated);
}

}  // namespace
}  // namespace imgdir::runtime
