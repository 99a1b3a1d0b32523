// Every console call of a prompted run made to fail in turn, and the prompt's standard
// streams failing where there is no console: the exit status, the report's first line
// and what "log.txt" holds afterwards.
//
// The console driver reports no failures and passes over a failed call, so a screen
// that cannot be written, a cursor that cannot be read or placed, a window that cannot
// be scrolled change nothing about the run: it ends as the clean run does. A console
// that has gone ends the input, no key is waited for after that, and the run goes on
// as with an empty line. Without a console the line is read as a stream: a failed read
// stops the run with its I/O result, an ended stream ends the line, a short read only
// delays it; a prompt that cannot be written stops the run with 101. The image is
// never written, and "log.txt" holds nothing but complete lines.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_console.hpp"
#include "support/image_builder.hpp"
#include "support/run_harness.hpp"

namespace imgdir::testing {
namespace {

using platform::CellPos;
using platform::CellRect;
using platform::ConsoleCall;
using platform::FakeCall;
using platform::FakeConsole;
using platform::FakePlatform;
using platform::KeyEvent;
namespace keys = platform::fakekeys;

constexpr const char* kOldListing = "an older listing\r\n";

const char* const kCallNames[] = {"BeginWrite",  "EndWrite",       "BeginEdit",
                                  "EndEdit",     "ReadScreenInfo", "WriteCell",
                                  "PlaceCursor", "ScrollUp",       "NextKey"};

std::vector<KeyEvent> Typed(std::string_view text) {
  std::vector<KeyEvent> events = keys::Type(text);
  events.push_back(keys::Enter());
  return events;
}

// A prompted run on a console: the screen, where the cursor starts, what is typed.
struct Script {
  const char* what;
  std::uint32_t status;  // of the clean run
  std::uint32_t width;
  std::uint32_t height;
  CellRect window;
  CellPos cursor;
  std::vector<KeyEvent> keys;
};

std::vector<Script> Scripts() {
  std::vector<KeyEvent> edited = keys::Type("b.img");
  edited.push_back(keys::Home());
  for (const KeyEvent& key : keys::Type("a")) edited.push_back(key);
  edited.push_back(keys::End());
  for (const KeyEvent& key : keys::Type("x\b")) edited.push_back(key);
  edited.push_back(keys::Enter());
  return {
      {"a.img typed", 0, 80, 25, {0, 0, 79, 24}, {0, 3}, Typed("a.img")},
      // "Filename:" fills the window's last row but one column: the path wraps, and
      // the window scrolls at the wrap and at the line's end.
      {"a.img edited across the wrap, on the window's last row",
       0,
       20,
       8,
       {2, 1, 11, 5},
       {2, 5},
       edited},
      {"no.img typed (missing)", 2, 80, 25, {0, 0, 79, 24}, {0, 24}, Typed("no.img")},
  };
}

struct Outcome {
  std::uint32_t status = 0;
  std::string first_line;  // of the report; "" when there is none
  std::string listing;
};

struct ConsoleRun {
  FakePlatform fake;
  FakeConsole console;
  std::vector<FakeConsole::Cell> cells_before;

  explicit ConsoleRun(const Script& script)
      : console(script.width, script.height, script.window, 0x1E) {
    for (std::uint32_t row = 0; row < script.height; ++row) {
      console.Fill(row, 0, std::string(script.width, '#'));
    }
    console.cursor = script.cursor;
    console.Press(script.keys);
    cells_before = console.cells;
    fake.console = &console;
  }
};

// The exit status, the report's first line and the listing. Where the prompt went to
// standard output as a stream, the report follows it, or as much of it as was written,
// after the row ends that reached the terminal.
Outcome Summarise(const RunResult& result, const FakePlatform& fake) {
  constexpr std::string_view kPrompt = "Filename:";
  std::string_view output = result.output;
  std::size_t prompt = 0;
  while (prompt < kPrompt.size() && prompt < output.size() && output[prompt] == kPrompt[prompt]) {
    ++prompt;
  }
  output.remove_prefix(prompt);
  // The row end after the line, whole or cut short, and the one before a report.
  while (prompt > 0 && !output.empty() && kLineEnd.find(output[0]) != std::string_view::npos) {
    output.remove_prefix(1);
  }
  Outcome outcome;
  outcome.status = result.status;
  const std::vector<std::string> report = ReportLines(std::string(output));
  if (!report.empty()) outcome.first_line = report[0];
  outcome.listing = Listing(fake);
  return outcome;
}

// The image, an older listing, and a run without arguments.
Outcome RunPrompted(FakePlatform& fake, int wait_limit = 0, FakeConsole* console = nullptr) {
  fake.files["a.img"].bytes = SampleImage().Bytes();
  fake.files["log.txt"].bytes = kOldListing;
  if (console != nullptr) {
    // A driver that kept waiting on a console that gives no more keys would hang the
    // real tool; here it fails the test instead.
    console->on_key_wait = [console, wait_limit] {
      if (console->Calls(ConsoleCall::NextKey) > wait_limit) {
        throw std::runtime_error("the driver keeps waiting for keys");
      }
    };
  }
  return Summarise(RunOnFake(fake, {}), fake);
}

// What every run must show, whatever failed: the report matches the status, the
// image is as it was and never written, "log.txt" holds complete lines only.
void ExpectWellEnded(const FakePlatform& fake, const Outcome& outcome, const std::string& what) {
  if (outcome.status == 0) {
    EXPECT_EQ(outcome.first_line, "") << what;
  } else {
    EXPECT_NE(testing::ReportLocation(outcome.first_line, outcome.status), "")
        << what << ": " << outcome.first_line;
  }
  EXPECT_EQ(fake.files.at("a.img").bytes, SampleImage().Bytes()) << what;
  for (const auto& write : fake.writes) EXPECT_NE(write.target, "a.img") << what;
  EXPECT_TRUE(outcome.listing.empty() ||
              outcome.listing.compare(outcome.listing.size() - kLineEnd.size(), kLineEnd.size(),
                                      kLineEnd) == 0)
      << what;
}

void ExpectSameEnd(const Outcome& got, const Outcome& expected, const std::string& what) {
  EXPECT_EQ(got.status, expected.status) << what;
  EXPECT_EQ(got.first_line.substr(0, got.first_line.find('$')),
            expected.first_line.substr(0, expected.first_line.find('$')))
      << what;
  EXPECT_EQ(got.listing, expected.listing) << what;
}

class ConsoleFaults : public ::testing::Test {
 protected:
  void TearDown() override { RecordProperty("faults_injected", injected_); }
  int injected_ = 0;
};

TEST_F(ConsoleFaults, EveryConsoleCallOfAPromptedRunFailingInTurn) {
  FakePlatform given;
  given.files["a.img"].bytes = SampleImage().Bytes();
  ASSERT_EQ(RunOnFake(given, {"a.img"}).status, 0U);
  const std::string full_listing = Listing(given);

  std::set<std::size_t> swept;  // the kinds of call that the scripts make
  for (const Script& script : Scripts()) {
    const auto wait_limit = static_cast<int>(script.keys.size()) + 1;
    ConsoleRun clean(script);
    const Outcome baseline = RunPrompted(clean.fake, wait_limit, &clean.console);
    ExpectWellEnded(clean.fake, baseline, script.what);
    EXPECT_EQ(baseline.status, script.status) << script.what;
    EXPECT_EQ(baseline.listing, script.status == 0 ? full_listing : "") << script.what;
    EXPECT_EQ(clean.console.waits_without_key, 0) << script.what;

    // A console that goes away ends the line: the run goes on as with an empty one.
    Script empty = script;
    empty.keys = Typed("");
    ConsoleRun nothing_typed(empty);
    const Outcome empty_line = RunPrompted(nothing_typed.fake, wait_limit, &nothing_typed.console);

    for (std::size_t kind = 0; kind < platform::kConsoleCallKinds; ++kind) {
      const auto call = static_cast<ConsoleCall>(kind);
      if (clean.console.Calls(call) > 0) swept.insert(kind);
      for (int nth = 1; nth <= clean.console.Calls(call); ++nth) {
        const std::string what = std::string(script.what) + ": " + kCallNames[kind] + " #" +
                                 std::to_string(nth) + " fails";
        ConsoleRun run(script);
        run.console.FailCall(call, nth);
        const Outcome outcome = RunPrompted(run.fake, wait_limit, &run.console);
        ++injected_;
        ExpectWellEnded(run.fake, outcome, what);
        const FakeConsole& console = run.console;
        EXPECT_EQ(console.Calls(ConsoleCall::BeginEdit), console.Calls(ConsoleCall::EndEdit))
            << what;
        EXPECT_EQ(console.Calls(ConsoleCall::BeginWrite), console.Calls(ConsoleCall::EndWrite))
            << what;
        if (call == ConsoleCall::NextKey) {
          ExpectSameEnd(outcome, empty_line, what);
          EXPECT_EQ(console.Calls(ConsoleCall::NextKey), nth) << what;  // no wait after
          continue;
        }
        ExpectSameEnd(outcome, baseline, what);
        EXPECT_EQ(console.Calls(ConsoleCall::NextKey), clean.console.Calls(ConsoleCall::NextKey))
            << what;
        EXPECT_EQ(console.waits_without_key, 0) << what;
        // The window the driver keeps to is the one it took at its first look; when
        // that look failed it has none, and writes at the buffer's corner.
        if (call == ConsoleCall::ReadScreenInfo && nth == 1) continue;
        for (std::uint32_t row = 0; row < script.height; ++row) {
          for (std::uint32_t column = 0; column < script.width; ++column) {
            const bool inside = column >= script.window.left && column <= script.window.right &&
                                row >= script.window.top && row <= script.window.bottom;
            if (inside) continue;
            EXPECT_EQ(console.cells[row * script.width + column],
                      run.cells_before[row * script.width + column])
                << what << ": column " << column << ", row " << row;
          }
        }
      }
    }
  }
  EXPECT_EQ(swept.size(), platform::kConsoleCallKinds);
}

// --- standard input read as a stream ---------------------------------------------------

struct Code {
  std::uint32_t windows;
  std::uint32_t result;
};

// What a read of standard input meets on Windows (5, 6, 8, 87, 232, 995) and on a POSIX
// system through the errno table (EIO, EBADF, EINTR, EAGAIN, EINVAL, EISDIR, EFAULT,
// ENXIO, ENOMEM).
const std::vector<Code> kStdinReadCodes = {
    {5, 5},   {6, 6},   {8, 8},     {31, 162},  {32, 5},
    {55, 55}, {87, 87}, {232, 232}, {995, 995}, {998, 998},
};
// What a write of the prompt to a terminal meets: EIO, EBADF, EPIPE, EINTR, EAGAIN,
// ENOSPC, ENXIO, and on Windows a broken pipe.
const std::vector<std::uint32_t> kPromptWriteCodes = {6, 31, 32, 55, 109, 112, 232, 995};

struct StreamRun {
  FakePlatform fake;
  explicit StreamRun(const std::string& input, bool output_is_terminal = true) {
    fake.input = input;
    fake.output_is_terminal = output_is_terminal;
  }
};

// A run stopped by the failure of the `reads`-th read of standard input, with `code`:
// the read is not retried and the image never opened.
void ExpectReadStop(StreamRun& run, const Code& code, int reads, const std::string& what) {
  const Outcome outcome = RunPrompted(run.fake);
  ExpectWellEnded(run.fake, outcome, what);
  EXPECT_EQ(outcome.status, code.result) << what;
  EXPECT_EQ(outcome.listing, "") << what;
  EXPECT_EQ(run.fake.Calls(FakeCall::Read), reads) << what;
  EXPECT_EQ(run.fake.Calls(FakeCall::Open), 1) << what;
}

// The run as it ends when the typed line is `line`.
Outcome CleanStream(const std::string& line, bool output_is_terminal) {
  StreamRun run(line + "\r\n", output_is_terminal);
  Outcome outcome = RunPrompted(run.fake);
  ExpectWellEnded(run.fake, outcome, "typed " + line);
  return outcome;
}

TEST_F(ConsoleFaults, StandardInputReadFailsOrEnds) {
  for (const bool terminal : {true, false}) {
    const std::string where = terminal ? "prompt on a terminal" : "no prompt";
    const Outcome empty_line = CleanStream("", terminal);
    for (const Code& code : kStdinReadCodes) {
      const std::string what = where + ": read fails with " + std::to_string(code.windows);
      StreamRun run("a.img\r\n", terminal);
      run.fake.FailCall(FakeCall::Read, 1, code.windows);
      ++injected_;
      ExpectReadStop(run, code, 1, what);
    }
    // A pipe whose writer has gone is a stream that has ended: an empty line.
    StreamRun broken("a.img\r\n", terminal);
    broken.fake.FailCall(FakeCall::Read, 1, platform::winerr::kBrokenPipe);
    const Outcome outcome = RunPrompted(broken.fake);
    ++injected_;
    ExpectWellEnded(broken.fake, outcome, where + ": broken pipe");
    ExpectSameEnd(outcome, empty_line, where + ": broken pipe");
  }
}

// A read that moves fewer bytes than are waiting only delays the line; one that moves
// none ends the stream, and the line is what came before. A second read after a short
// one may fail too.
TEST_F(ConsoleFaults, StandardInputReadShort) {
  const std::string line = "a.img";
  const std::string input = line + "\r\n";
  const Outcome whole = CleanStream(line, true);
  EXPECT_EQ(whole.status, 0U);
  for (std::uint32_t first = 0; first < input.size(); ++first) {
    {
      const std::string what = "first read moves " + std::to_string(first);
      StreamRun run(input);
      run.fake.ShortenCall(FakeCall::Read, 1, first);
      const Outcome outcome = RunPrompted(run.fake);
      ++injected_;
      ExpectWellEnded(run.fake, outcome, what);
      ExpectSameEnd(outcome, first == 0 ? CleanStream("", true) : whole, what);
    }
    if (first == 0) continue;
    {
      const std::string what =
          "first read moves " + std::to_string(first) + ", the second moves nothing";
      StreamRun run(input);
      run.fake.ShortenCall(FakeCall::Read, 1, first);
      run.fake.ShortenCall(FakeCall::Read, 2, 0);
      const Outcome outcome = RunPrompted(run.fake);
      ++injected_;
      ExpectWellEnded(run.fake, outcome, what);
      ExpectSameEnd(outcome, CleanStream(line.substr(0, first), true), what);
    }
    for (const Code& code : kStdinReadCodes) {
      const std::string what = "first read moves " + std::to_string(first) +
                               ", the second fails with " + std::to_string(code.windows);
      StreamRun run(input);
      run.fake.ShortenCall(FakeCall::Read, 1, first);
      run.fake.FailCall(FakeCall::Read, 2, code.windows);
      ++injected_;
      ExpectReadStop(run, code, 2, what);
    }
  }
}

// The prompt on a terminal: its write fails or is short, and so does the row end that
// follows the line read.
TEST_F(ConsoleFaults, PromptWriteToATerminalFails) {
  struct Target {
    const char* what;
    int nth;             // of the Write calls
    std::uint32_t size;  // the bytes it carries
    int reads;           // of standard input, before the stop
  };
  const Target targets[] = {
      {"the prompt", 1, 9, 0},
      {"the row end after the line", 2, static_cast<std::uint32_t>(kLineEnd.size()), 1}};
  // Each write fails with one of the codes, or moves fewer bytes than it carries.
  struct Fault {
    std::string what;
    bool fails;
    std::uint32_t value;  // the code it fails with, or the bytes it moves
  };
  for (const Target& target : targets) {
    std::vector<Fault> faults;
    for (const std::uint32_t code : kPromptWriteCodes) {
      faults.push_back({"write fails with " + std::to_string(code), true, code});
    }
    for (std::uint32_t moved = 0; moved < target.size; ++moved) {
      faults.push_back({"write moves " + std::to_string(moved), false, moved});
    }
    for (const Fault& fault : faults) {
      const std::string what = std::string(target.what) + ": " + fault.what;
      StreamRun run("a.img\r\n");
      if (fault.fails) {
        run.fake.FailCall(FakeCall::Write, target.nth, fault.value);
      } else {
        run.fake.ShortenCall(FakeCall::Write, target.nth, fault.value);
      }
      const Outcome outcome = RunPrompted(run.fake);
      ++injected_;
      ExpectWellEnded(run.fake, outcome, what);
      EXPECT_EQ(outcome.status, 101U) << what;
      EXPECT_EQ(outcome.listing, "") << what;
      EXPECT_EQ(run.fake.Calls(FakeCall::Read), target.reads) << what;
      EXPECT_EQ(run.fake.Calls(FakeCall::Open), 1) << what;  // the image is never opened
      ASSERT_GE(run.fake.writes.size(), static_cast<std::size_t>(target.nth)) << what;
      EXPECT_EQ(run.fake.writes[static_cast<std::size_t>(target.nth) - 1].size, target.size)
          << what;
    }
  }
}

// The file calls of a prompted run fail as those of a run given its image do.
TEST_F(ConsoleFaults, FileCallsOfAPromptedRunFailAsGivenOne) {
  const Script script = Scripts()[0];
  ConsoleRun clean(script);
  ASSERT_EQ(RunPrompted(clean.fake, 100, &clean.console).status, 0U);
  struct Injection {
    FakeCall call;
    int calls;
    std::uint32_t code;
  };
  const Injection injections[] = {
      {FakeCall::Open, clean.fake.Calls(FakeCall::Open), platform::winerr::kGenFailure},
      {FakeCall::Seek, clean.fake.Calls(FakeCall::Seek), platform::winerr::kSeekOnDevice},
      {FakeCall::Read, clean.fake.Calls(FakeCall::Read), platform::winerr::kGenFailure},
      {FakeCall::Write, clean.fake.Calls(FakeCall::Write), platform::winerr::kDiskFull},
  };
  for (const Injection& injection : injections) {
    ASSERT_GT(injection.calls, 0);
    for (int nth = 1; nth <= injection.calls; ++nth) {
      const std::string what = "file call " + std::to_string(static_cast<int>(injection.call)) +
                               " #" + std::to_string(nth);
      ConsoleRun prompted(script);
      prompted.fake.FailCall(injection.call, nth, injection.code);
      const Outcome outcome = RunPrompted(prompted.fake, 100, &prompted.console);
      ++injected_;
      ExpectWellEnded(prompted.fake, outcome, what);
      EXPECT_NE(outcome.status, 0U) << what;

      FakePlatform given;
      given.files["a.img"].bytes = SampleImage().Bytes();
      given.files["log.txt"].bytes = kOldListing;
      given.FailCall(injection.call, nth, injection.code);
      ExpectSameEnd(outcome, Summarise(RunOnFake(given, {"a.img"}), given), what);
    }
  }
}

}  // namespace
}  // namespace imgdir::testing
