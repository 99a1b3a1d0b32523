#include "runtime/startup.hpp"

#include <cstdint>

#include "platform/platform.hpp"
#include "runtime/arguments.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/io_result.hpp"
#include "runtime/std_streams.hpp"

namespace imgdir::runtime {

void StartUp(int argc, char** argv) {
  ResetStop();
  platform::InstalledPlatform().InstallFaultFilter(&StopOnFault);
  OpenStandardStreams();
  BuildArgumentList(argc, argv);
  g_io_result = 0;
  g_last_failure = platform::Failure{};
  InitialiseConsole();
}

[[gnu::noinline]] void RunOutermost(void (*routine)()) {
  MarkOutermostFrame(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  routine();
  MarkOutermostFrame(0);
}

}  // namespace imgdir::runtime
