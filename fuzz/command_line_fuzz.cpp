// The command-line splitter over arbitrary texts.
//
// Input: the command line, up to its first zero byte. The split is checked against a
// reference scan of the rule, written apart from the splitter: only the bytes 0x01 to
// 0x20 separate words, a double quote flips the quoted run, a doubled quote adds
// nothing, the first word is dropped. Then the words are quoted and joined into a new
// command line, which must split into the same words; and the argument list built
// from the line on the in-memory platform must give those words, cut to 255 bytes
// (and then marked overlong).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/arguments.hpp"
#include "runtime/short_text.hpp"

namespace imgdir::fuzz {
namespace {

// The words of `line` by the rule, the program word included.
std::vector<std::string> ReferenceWords(std::string_view line) {
  enum class State { Between, InWord, InRun };
  std::vector<std::string> words;
  State state = State::Between;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(line[at]);
    const bool separator = byte >= 0x01 && byte <= 0x20;
    if (state == State::Between) {
      if (separator) continue;
      words.emplace_back();
      state = State::InWord;
    }
    if (byte == '"') {
      if (at + 1 < line.size() && line[at + 1] == '"') {
        ++at;  // the pair adds nothing and changes nothing
      } else {
        state = state == State::InRun ? State::InWord : State::InRun;
      }
    } else if (separator && state == State::InWord) {
      state = State::Between;
    } else {
      words.back() += line[at];
    }
  }
  return words;
}

struct Split {
  std::int32_t count;
  std::vector<std::string> words;  // words 1 and up
};

// The splitter, its measuring pass and its writing pass, into a block of exactly the
// measured size so that a write past it is caught.
Split SplitWithTheTool(const std::string& line) {
  const runtime::WordSplit measured = runtime::SplitCommandLine(line.c_str(), nullptr);
  const std::unique_ptr<char[]> block(new char[measured.bytes]);
  const runtime::WordSplit written = runtime::SplitCommandLine(line.c_str(), block.get());
  FUZZ_CHECK(written.count == measured.count);
  FUZZ_CHECK(written.bytes == measured.bytes);
  Split split{measured.count, {}};
  std::size_t at = 0;
  for (std::int32_t k = 1; k < measured.count; ++k) {
    FUZZ_CHECK(at < measured.bytes);
    const void* end = std::memchr(block.get() + at, '\0', measured.bytes - at);
    FUZZ_CHECK(end != nullptr);
    const std::size_t length = static_cast<const char*>(end) - (block.get() + at);
    split.words.emplace_back(block.get() + at, length);
    at += length + 1;
  }
  FUZZ_CHECK(at == measured.bytes);
  return split;
}

// Argument n as fetched, "+" added when the text is marked overlong.
std::string Fetched(std::int32_t n) {
  runtime::ShortText text;
  const std::string stale(300, 's');
  text.Assign(stale.data(), stale.size());
  runtime::FetchArgument(n, text);
  return std::string(text.View()) + (text.overlong ? "+" : "");
}

}  // namespace
}  // namespace imgdir::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace imgdir;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string line = input.substr(0, input.find('\0'));

  const std::vector<std::string> reference = fuzz::ReferenceWords(line);
  const fuzz::Split split = fuzz::SplitWithTheTool(line);
  FUZZ_CHECK(split.count == static_cast<std::int32_t>(reference.size()));
  FUZZ_CHECK(split.words == std::vector<std::string>(
                                reference.begin() + (reference.empty() ? 0 : 1), reference.end()));
  for (const std::string& word : split.words) FUZZ_CHECK(word.find('"') == std::string::npos);

  // Quoted and joined again, the words split the same way.
  std::string joined = "imgdir";
  for (const std::string& word : split.words) joined += " \"" + word + "\"";
  const fuzz::Split again = fuzz::SplitWithTheTool(joined);
  FUZZ_CHECK(again.count == static_cast<std::int32_t>(split.words.size()) + 1);
  FUZZ_CHECK(again.words == split.words);

  // The argument list built from this command line.
  platform::FakePlatform fake;
  fake.command_line = line.c_str();
  fake.program_path = "/opt/imgdir/imgdir";
  platform::Install(fake);
  runtime::BuildArgumentList(0, nullptr);
  FUZZ_CHECK(runtime::ArgumentCount() == split.count);
  if (split.count > 0) FUZZ_CHECK(fuzz::Fetched(0) == fake.program_path);
  for (std::size_t k = 0; k < split.words.size(); ++k) {
    const std::string& word = split.words[k];
    FUZZ_CHECK(fuzz::Fetched(static_cast<std::int32_t>(k + 1)) ==
               word.substr(0, runtime::kShortTextMax) +
                   (word.size() > runtime::kShortTextMax ? "+" : ""));
  }
  FUZZ_CHECK(fuzz::Fetched(-1).empty());
  FUZZ_CHECK(fuzz::Fetched(split.count).empty());
  FUZZ_CHECK(fuzz::Fetched(INT32_MIN).empty());
  FUZZ_CHECK(fuzz::Fetched(INT32_MAX).empty());
  runtime::ReleaseArgumentList();
  FUZZ_CHECK(runtime::ArgumentCount() == 0);
  return 0;
}
