// What every fuzz target shares: the check that ends the run on a broken rule.
//
// A failed check prints where it failed and aborts, which libFuzzer takes as a crash
// (the input is kept as an artifact) and the corpus replay as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace imgdir::fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace imgdir::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::imgdir::fuzz::CheckFailed(#condition, __FILE__, __LINE__))
