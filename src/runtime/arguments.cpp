#include "runtime/arguments.hpp"

#include <cstring>

#include "platform/platform.hpp"
#include "platform/run_path.hpp"
#include "runtime/error_stop.hpp"

namespace imgdir::runtime {

namespace {

constexpr char kQuote = '"';

// The list lives in one block: the table of entries, then their texts.
std::int32_t g_count = 0;
char** g_table = nullptr;

constexpr bool IsSeparator(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte >= 0x01 && byte <= 0x20;
}

// Memory for the list; when it is refused the run stops with the out-of-memory error at the
// location just after this call.
IMGDIR_RUN_PATH [[gnu::noinline]] void* AllocateList(std::size_t size) {
  void* block = platform::InstalledPlatform().Allocate(size);
  if (block == nullptr)
    ErrorStop(rte::kOutOfMemory, IMGDIR_RETURN_LOCATION(), IMGDIR_CALLER_FRAME());
  return block;
}

}  // namespace

WordSplit SplitCommandLine(const char* line, char* out) {
  WordSplit split;
  const char* at = line;
  for (;;) {
    while (IsSeparator(*at)) ++at;
    if (*at == '\0') break;
    const bool kept = split.count > 0;  // the program word is scanned, then dropped
    bool quoted = false;
    while (*at != '\0') {
      if (*at == kQuote) {
        if (at[1] == kQuote) {
          at += 2;  // a doubled quote adds nothing and leaves the run as it is
        } else {
          quoted = !quoted;
          ++at;
        }
        continue;
      }
      if (!quoted && IsSeparator(*at)) break;
      if (kept) {
        if (out != nullptr) out[split.bytes] = *at;
        ++split.bytes;
      }
      ++at;
    }
    // The end of the text ends the word, even inside a run.
    if (kept) {
      if (out != nullptr) out[split.bytes] = '\0';
      ++split.bytes;
    }
    ++split.count;
  }
  return split;
}

IMGDIR_RUN_PATH void BuildArgumentList(int argc, const char* const* argv) {
  IMGDIR_FRAME_RECORD();
  const char* line = platform::InstalledPlatform().CommandLine();
  WordSplit split;
  if (line != nullptr) {
    split = SplitCommandLine(line, nullptr);
  } else if (argc > 0) {
    split.count = argc;
    for (int k = 1; k < argc; ++k) split.bytes += std::strlen(argv[k]) + 1;
  }
  if (split.count == 0) return;  // no word at all, not even the program word

  // Words 1 and up. Argument 0, the program's own path, is the platform's to give when
  // it is fetched: a run that never asks for it never looks it up.
  const auto count = static_cast<std::size_t>(split.count);
  auto** table = static_cast<char**>(AllocateList(count * sizeof(char*) + split.bytes));
  char* text = reinterpret_cast<char*>(table + count);
  table[0] = nullptr;

  if (line != nullptr) {
    SplitCommandLine(line, text);
  } else {
    char* word = text;
    for (int k = 1; k < argc; ++k) {
      const std::size_t length = std::strlen(argv[k]);
      std::memcpy(word, argv[k], length + 1);
      word += length + 1;
    }
  }
  for (std::size_t k = 1; k < count; ++k) {
    table[k] = text;
    text += std::strlen(text) + 1;
  }

  g_table = table;
  g_count = split.count;
}

std::int32_t ArgumentCount() {
  return g_count;
}

IMGDIR_RUN_PATH void FetchArgument(std::int32_t n, ShortText& text) {
  text.Clear();
  if (n < 0 || n >= g_count) return;
  if (n == 0) {
    // One byte more than a text holds shows a path that goes on beyond it.
    char path[kShortTextMax + 2];
    text.Assign(path, platform::InstalledPlatform().ProgramPath(path, sizeof path));
    return;
  }
  text.Assign(g_table[n], std::strlen(g_table[n]));
}

IMGDIR_RUN_PATH std::string_view WholeArgument(std::int32_t n) {
  if (n < 1 || n >= g_count) return {};
  return g_table[n];
}

IMGDIR_RUN_PATH void ReleaseArgumentList() {
  char** table = g_table;
  g_count = 0;
  g_table = nullptr;
  if (table != nullptr) platform::InstalledPlatform().Release(table);
}

}  // namespace imgdir::runtime
