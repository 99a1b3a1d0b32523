// A test program for the Windows fault filter: it starts up as the tool does and runs,
// in the place of the catalogue run, a routine that faults in the way its argument
// names:
//
//   read-null, illegal, divide, privileged, breakpoint   a processor fault at a known
//                                                        instruction
//   stack                                                endless recursion
//   raise CODE [noncontinuable]                          RaiseException(CODE)
//
// Before the fault it writes to standard error what the report must say, in the
// report's own form: "location $XXXXXXXX" for the faulting instruction and
// "frame $XXXXXXXX" for each frame line the back-trace must give; and first, as
// "base $XXXXXXXX", the address that Windows has loaded it at.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/startup.hpp"

// Small routines with no frame of their own, each faulting at the instruction that a
// label marks. A fault in them has the calling routine's frame as its frame.
extern "C" {
void ProbeReadNull() asm("probe_read_null");
extern const char kProbeReadNullAt[] asm("probe_read_null_at");
void ProbeIllegal() asm("probe_illegal");
extern const char kProbeIllegalAt[] asm("probe_illegal_at");
void ProbeDivide() asm("probe_divide");
extern const char kProbeDivideAt[] asm("probe_divide_at");
void ProbePrivileged() asm("probe_privileged");
extern const char kProbePrivilegedAt[] asm("probe_privileged_at");
void ProbeBreakpoint() asm("probe_breakpoint");
extern const char kProbeBreakpointAt[] asm("probe_breakpoint_at");
}

#if defined(__x86_64__)
#define PROBE_ACC "%rax"
#else
#define PROBE_ACC "%eax"
#endif

asm(R"(
  .text
probe_read_null:
  xor )" PROBE_ACC ", " PROBE_ACC R"(
probe_read_null_at:
  movl ()" PROBE_ACC R"(), %eax
  ret
probe_illegal:
probe_illegal_at:
  ud2
  ret
probe_divide:
  xorl %ecx, %ecx
  movl $1, %eax
  xorl %edx, %edx
probe_divide_at:
  divl %ecx
  ret
probe_privileged:
probe_privileged_at:
  hlt
  ret
probe_breakpoint:
probe_breakpoint_at:
  int3
  ret
)");

namespace {

using imgdir::platform::InstalledPlatform;

struct Kind {
  const char* name;
  void (*routine)();
  const char* at;
};

const Kind kKinds[] = {
    {"read-null", &ProbeReadNull, kProbeReadNullAt},
    {"illegal", &ProbeIllegal, kProbeIllegalAt},
    {"divide", &ProbeDivide, kProbeDivideAt},
    {"privileged", &ProbePrivileged, kProbePrivilegedAt},
    {"breakpoint", &ProbeBreakpoint, kProbeBreakpointAt},
};

const Kind* g_kind = nullptr;
DWORD g_raise_code = 0;
DWORD g_raise_flags = 0;
volatile bool g_deeper = true;

void Expect(const char* what, std::uintptr_t address) {
  std::fprintf(stderr, "%s $%08X\n", what,
               static_cast<unsigned>(address - InstalledPlatform().CodeBase()));
}

// Each level's frame links to the one before; the first frame line the back-trace
// gives is the return location of a nested call, and so are all nine.
[[gnu::noipa]] std::uintptr_t Deeper(std::uintptr_t depth) {
  volatile char room[512];
  room[0] = static_cast<char>(depth);
  if (depth == 1) {
    for (std::size_t k = 0; k < imgdir::runtime::kMaxFrameLines; ++k) {
      Expect("frame", reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    }
  }
  const std::uintptr_t below = g_deeper ? Deeper(depth + 1) : 0;
  return below + static_cast<std::uintptr_t>(room[0]) +
         reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Runs in the place of the catalogue run: its frame is the error frame of the probes
// above, and its return location, in start-up, their one frame line.
[[gnu::noipa]] void Probe() {
  if (g_kind != nullptr) {
    Expect("location", reinterpret_cast<std::uintptr_t>(g_kind->at));
    // Taking the frame's address keeps this routine's frame a plain frame record.
    if (__builtin_frame_address(0) != nullptr) {
      Expect("frame", reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    }
    g_kind->routine();
  } else if (g_raise_code != 0) {
    RaiseException(g_raise_code, g_raise_flags, 0, nullptr);
  } else {
    Deeper(0);
  }
  std::fprintf(stderr, "fault_probe: the fault did not stop the run\n");
}

int Usage() {
  std::fprintf(stderr,
               "usage: fault_probe read-null|illegal|divide|privileged|breakpoint|stack\n"
               "       fault_probe raise CODE [noncontinuable]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "raise") == 0) {
    if (argc < 3) return Usage();
    g_raise_code = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0));
    if (argc > 3 && std::strcmp(argv[3], "noncontinuable") == 0) {
      g_raise_flags = EXCEPTION_NONCONTINUABLE;
    }
  } else if (std::strcmp(argv[1], "stack") != 0) {
    for (const Kind& kind : kKinds) {
      if (std::strcmp(argv[1], kind.name) == 0) g_kind = &kind;
    }
    if (g_kind == nullptr) return Usage();
  }
  std::fprintf(
      stderr, "base $%08llX\n",
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr))));
  imgdir::platform::Install(imgdir::platform::Native());
  imgdir::runtime::StartUp(argc, argv);
  imgdir::runtime::RunOutermost(&Probe);
  imgdir::runtime::TakeExitPath();
}
