#include "runtime/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace imgdir::runtime {

void InvariantFailed(const char* condition, const char* file, int line) {
  // Nothing of the run-time is trusted any more: the C library's own error stream and
  // abort, not the tool's streams or its exit path.
  std::fprintf(stderr, "imgdir: invariant failed at %s:%d: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace imgdir::runtime
