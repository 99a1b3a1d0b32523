// The argument list: argument 0 is the program's own path, 1 and up the words that
// follow the program name on the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/short_text.hpp"

namespace imgdir::runtime {

// What splitting a command line gives: the number of words, the program word included,
// and the bytes that words 1 and up take, each with its terminating zero.
struct WordSplit {
  std::int32_t count = 0;
  std::size_t bytes = 0;
};

// Splits the zero-terminated command line `line` into words. Only the bytes 0x01 to
// 0x20 separate words; a double quote opens or closes a quoted run, in which those
// bytes belong to the word; a doubled quote adds nothing and leaves the run as it is;
// every other byte, the backslash included, is taken as it is. The first word is the
// program word: it is scanned and dropped. Words 1 and up go to `out` one after
// another, each ended by a zero; with `out` null nothing is written, which gives the
// size to make room for.
WordSplit SplitCommandLine(const char* line, char* out);

// Builds the list (start-up). The command line that the platform gives is split into
// words; where the process receives its words already split, argv[1] and up are words
// 1 and up. Argument 0 is the program's own path either way. When the list's memory
// is refused, the run stops with the out-of-memory error (rte::kOutOfMemory).
void BuildArgumentList(int argc, const char* const* argv);

// The number of words, the program word included; 0 when there was no word at all.
[[nodiscard]] std::int32_t ArgumentCount();

// Argument n, cut to 255 bytes (and then marked overlong); empty when there is no
// such argument. Argument 0 is looked up at the fetch.
void FetchArgument(std::int32_t n, ShortText& text);

// Argument n (1 and up) whole, however long; empty when there is no such argument.
// It stays valid until the list is released.
[[nodiscard]] std::string_view WholeArgument(std::int32_t n);

// Gives the list's memory back (exit path).
void ReleaseArgumentList();

}  // namespace imgdir::runtime
