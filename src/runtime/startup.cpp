#include "runtime/startup.hpp"

#include <cstdint>

#include "platform/platform.hpp"
#include "runtime/arguments.hpp"
#include "runtime/error_report.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/io_result.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/text_file.hpp"
#include "runtime/unwound_trace.hpp"

namespace imgdir::runtime {
namespace {

// The exit path, in order. At a stop: a listing held and not yet emptied is emptied,
// the listing's whole lines still waiting go out, a prompt left on its row gets the row
// ended, and the report is written. Always: the standard outputs are flushed and the
// argument list is released.
constexpr ExitStep kExitSteps[] = {
    {&EmptyHeldFileAtStop, ExitStep::When::AtStop},
    {&WriteWholeLinesAtStop, ExitStep::When::AtStop},
    {&EndPromptRow, ExitStep::When::AtStop},
    {&WriteErrorReport, ExitStep::When::AtStop},
    {&FlushStandardOutputs, ExitStep::When::Always},
    {&ReleaseArgumentList, ExitStep::When::Always},
};

}  // namespace

void RegisterExitSteps() {
  SetExitSteps(kExitSteps);
}

IMGDIR_RUN_PATH void StartUp(int argc, char** argv) {
  ResetStop();
  RegisterExitSteps();
  platform::InstalledPlatform().InstallFaultFilter(&StopOnFault);
  OpenStandardStreams();
  BuildArgumentList(argc, argv);
  g_io_result = 0;
  g_last_failure = platform::Failure{};
  InitialiseConsole();
}

IMGDIR_RUN_PATH [[gnu::noinline]] void RunOutermost(void (*routine)()) {
  // Its frame as the back-trace knows frames: the frame pointer in the frame record, or
  // the unwinder's canonical frame address.
  if constexpr (kFrameRecords) {
    MarkOutermostFrame(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
  } else {
    MarkOutermostFrame(IMGDIR_CANONICAL_FRAME());
  }
  routine();
  MarkOutermostFrame(0);
}

}  // namespace imgdir::runtime
