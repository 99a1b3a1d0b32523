// A test program for the POSIX fault handling: it starts up as the tool does and runs,
// in the place of the catalogue run, a routine that reads through a null pointer.
//
//   fault_probe read-null
//
// Before the fault it writes to standard error what the report must say: "line N", the
// line of this file that holds the faulting read, and "frame $XXXXXXXX", in the report's
// own form, the one frame line (the return into start-up).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/startup.hpp"

namespace {

using imgdir::platform::InstalledPlatform;

volatile int* volatile g_nowhere = nullptr;
volatile int g_sink = 0;

// Runs in the place of the catalogue run: its frame is the frame at the fault, and its
// return location, in start-up, the one frame line.
[[gnu::noinline]] void ReadNull() {
  const auto back =
      reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
  std::fprintf(stderr, "frame $%08X\n",
               static_cast<unsigned>(back - InstalledPlatform().CodeBase()));
  std::fprintf(stderr, "line %d\n", __LINE__ + 1);
  g_sink = *g_nowhere;
  std::fprintf(stderr, "fault_probe: the fault did not stop the run\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "read-null") != 0) {
    std::fprintf(stderr, "usage: fault_probe read-null\n");
    return 2;
  }
  imgdir::platform::Install(imgdir::platform::Native());
  imgdir::runtime::StartUp(argc, argv);
  imgdir::runtime::RunOutermost(&ReadNull);
  imgdir::runtime::TakeExitPath();
}
