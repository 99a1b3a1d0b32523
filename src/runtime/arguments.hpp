// The argument list: argument 0 is the program's own path, 1 and up the words that
// follow the program name on the command line.
#pragma once

#include <cstdint>

#include "runtime/short_text.hpp"

namespace imgdir::runtime {

// Builds the list from the words the process was given (start-up).
void BuildArgumentList(int argc, char** argv);

// The number of words, the program word included.
[[nodiscard]] std::int32_t ArgumentCount();

// Argument n, cut to 255 bytes; empty when there is no such argument.
void FetchArgument(std::int32_t n, ShortText& text);

// Gives the list's memory back (exit path).
void ReleaseArgumentList();

}  // namespace imgdir::runtime
