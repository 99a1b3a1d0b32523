// Start-up: what runs before the catalogue run, in order.
#pragma once

namespace imgdir::runtime {

// Hands the error stop the exit path's steps (the first part of start-up).
void RegisterExitSteps();

// Registers the exit steps, installs the fault filter, opens the standard streams, builds the
// argument list, clears the pending I/O result and binds the console.
void StartUp(int argc, char** argv);

// Calls the tool's main routine as the outermost routine of the back-trace.
void RunOutermost(void (*routine)());

}  // namespace imgdir::runtime
