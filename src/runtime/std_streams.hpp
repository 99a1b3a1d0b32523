// The standard text streams.
#pragma once

#include "runtime/text_file.hpp"

namespace imgdir::runtime {

// NOLINTBEGIN(bugprone-dynamic-static-initializers): declarations only; clang-tidy 14
// takes an extern declaration in a header for a definition initialized at run time.
extern TextFile g_input;   // standard input, as the user's side of the prompt
extern TextFile g_output;  // standard output, as the user's side of the prompt
// The raw standard output: the run-time error report (and the help) only. Nothing is
// written to the standard error handle, so no stream is kept for it.
extern TextFile g_raw_output;
// NOLINTEND(bugprone-dynamic-static-initializers)

// Opens the raw standard output on its handle (start-up).
void OpenStandardStreams();

// Binds standard input and output for the prompt (the last start-up step).
void InitialiseConsole();

// Before a report: a prompt left on a terminal row gets the row ended, so the report
// starts on a row of its own. The pending I/O result is left as it was.
void EndPromptRow();

// The exit path's flushes, in order, each only when open for output.
void FlushStandardOutputs();

}  // namespace imgdir::runtime
