// Processor faults on POSIX: the signals that stand for them (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE), caught on a stack of their own and handed on as Windows exception codes.
#pragma once

#include "platform/platform.hpp"

namespace imgdir::platform::posix {

// From now on a processor fault on the tool's thread goes to `handler`, read from the
// signal's context: the faulting instruction, frame and stack pointer. The same signals
// sent by a process (kill) are no fault: they end the process as the signal does,
// the terminal restored. SIGPIPE and
// SIGXFSZ are ignored, so a closed pipe or a file size limit shows as a failed write.
void CatchFaultSignals(FaultHandler handler);

// Faults go back to the system's own handling: a fault after this ends the process as
// the signal does.
void ReleaseFaultSignals();

// Whether CatchFaultSignals has set `signal_number`'s action (a fault signal's handler,
// SIGPIPE and SIGXFSZ ignored): the terminal's guard leaves those as they are.
bool SetAtStartUp(int signal_number);

}  // namespace imgdir::platform::posix
