#include "runtime/std_streams.hpp"

#include "platform/run_path.hpp"
#include "runtime/console_driver.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/io_result.hpp"

namespace imgdir::runtime {

TextFile g_input;
TextFile g_output;
TextFile g_raw_output;

IMGDIR_RUN_PATH void OpenStandardStreams() {
  OpenStandardText(g_raw_output, platform::StdStream::Output, FileMode::Output, Device::Stream);
}

IMGDIR_RUN_PATH void InitialiseConsole() {
  IMGDIR_FRAME_RECORD();
  using platform::StdStream;
  // Both streams go through the console driver when there is a console for it. That is
  // settled at their first use, so that a run given its image on the command line asks
  // nothing of the terminal. Without a console, input is read as a stream, and the
  // prompt, meant for a person, goes out only where standard output is a terminal.
  ResetConsole();
  OpenStandardText(g_output, StdStream::Output, FileMode::Output, Device::Console);
  IoCheck();
  OpenStandardText(g_input, StdStream::Input, FileMode::Input, Device::Console);
  g_input.echo = &g_output;
  IoCheck();
}

void EndPromptRow() {
  const std::uint16_t pending = g_io_result;
  g_io_result = 0;
  EndOpenRow(g_output);
  g_io_result = pending;
}

IMGDIR_RUN_PATH void FlushStandardOutputs() {
  Flush(g_output);
  Flush(g_raw_output);
}

}  // namespace imgdir::runtime
