// The run-time error report: what the exit path writes to the raw standard output when
// a run-time error is pending.
#pragma once

namespace imgdir::runtime {

// Writes the report of the pending run-time error: "Runtime error ", the code, " at $"
// and the location; the location once more; the back-trace; an empty line.
void WriteErrorReport();

}  // namespace imgdir::runtime
