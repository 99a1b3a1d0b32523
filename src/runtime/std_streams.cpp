#include "runtime/std_streams.hpp"

#include "runtime/io_result.hpp"

namespace imgdir::runtime {

TextFile g_input;
TextFile g_output;
TextFile g_err_output;
TextFile g_raw_output;
TextFile g_raw_error;

void OpenStandardStreams() {
  using platform::StdStream;
  OpenStandardText(g_err_output, StdStream::Error, FileMode::Output, Device::Stream);
  OpenStandardText(g_raw_output, StdStream::Output, FileMode::Output, Device::Stream);
  OpenStandardText(g_raw_error, StdStream::Error, FileMode::Output, Device::Stream);
}

void InitialiseConsole() {
  using platform::StdStream;
  // The prompt is meant for a person: it goes out only where standard output is a
  // terminal, which is settled at its first write so that a run given its image on
  // the command line asks nothing of the terminal.
  OpenStandardText(g_output, StdStream::Output, FileMode::Output, Device::Undecided);
  IoCheck();
  OpenStandardText(g_input, StdStream::Input, FileMode::Input, Device::Stream);
  IoCheck();
}

void FlushStandardOutputs() {
  Flush(g_output);
  Flush(g_err_output);
  Flush(g_raw_output);
  Flush(g_raw_error);
}

}  // namespace imgdir::runtime
