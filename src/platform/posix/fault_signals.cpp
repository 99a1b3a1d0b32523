#include "platform/posix/fault_signals.hpp"

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "platform/posix/large_object.hpp"
#include "platform/posix/terminal_guard.hpp"
#include "platform/run_path.hpp"

namespace imgdir::platform::posix {
namespace {

FaultHandler g_fault_handler = nullptr;
volatile sig_atomic_t g_filter_removed = 0;
bool g_caught = false;
IMGDIR_LARGE_OBJECT alignas(16) char g_alternate_stack[64 * 1024];

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

std::uint32_t ExceptionCodeFor(int signal_number, const siginfo_t* info, std::uintptr_t stack) {
  switch (signal_number) {
    case SIGSEGV: {
      // A fault just below the stack pointer, or just above it where a new frame is
      // first touched, is the stack running into its guard.
      const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
      constexpr std::uintptr_t kReach = std::uintptr_t{256} * 1024;
      if (stack != 0 && address < stack + 4096 && address + kReach > stack) {
        return exc::kStackOverflow;
      }
      return exc::kAccessViolation;
    }
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? exc::kDatatypeMisalignment : exc::kInPageError;
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                 ? exc::kPrivilegedInstruction
                 : exc::kIllegalInstruction;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return exc::kIntegerDivideByZero;
        case FPE_INTOVF:
          return exc::kIntegerOverflow;
        case FPE_FLTDIV:
          return exc::kFloatDivideByZero;
        case FPE_FLTOVF:
          return exc::kFloatOverflow;
        case FPE_FLTUND:
          return exc::kFloatUnderflow;
        case FPE_FLTRES:
          return exc::kFloatInexactResult;
        case FPE_FLTSUB:
          return exc::kArrayBoundsExceeded;
        default:
          return exc::kFloatInvalidOperation;
      }
    default:
      return exc::kAccessViolation;
  }
}

void ReadContext(const void* context, Fault& fault) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EBP]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.regs[29]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#elif defined(__arm__)
  // The tool is ARM code, whose frame pointer is r11.
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.arm_pc);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.arm_fp);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.arm_sp);
#elif defined(__riscv) && __riscv_xlen == 64
  // Here and on MIPS and IBM Z the back-trace is the unwinder's, from the faulting
  // instruction: the frame is read only to tell a stack overflow.
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.__gregs[REG_PC]);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.__gregs[REG_S0]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.__gregs[REG_SP]);
#elif defined(__powerpc64__)
  // gp_regs: r0 to r31, then the next instruction's address (the kernel's PT_NIP, 32).
  constexpr int kNextInstruction = 32;
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.gp_regs[kNextInstruction]);
  // The frame record is at the stack pointer (r1), its first word the back chain.
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.gp_regs[1]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.gp_regs[1]);
#elif defined(__mips__) && _MIPS_SIM == _ABI64
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[30]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[29]);
#elif defined(__s390x__)
  fault.location = static_cast<std::uintptr_t>(uc->uc_mcontext.psw.addr);
  fault.frame = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[11]);
  fault.stack = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[15]);
#else
  // A processor whose context is not read here: the report's location is this routine
  // (a location of 0 would mean no error at all, and the report would be lost), with no
  // frame and so no frame lines, and a fault is never taken for a stack overflow.
  (void)uc;
  fault.location = reinterpret_cast<std::uintptr_t>(&ReadContext);
  fault.frame = 0;
  fault.stack = 0;
#endif
}

void OnFaultSignal(int signal_number, siginfo_t* info, void* context) {
  // Sent by a process (kill, sigqueue, raise: a code of 0 or below), not raised by the
  // processor: no fault of the program's, so it ends the run as any ending signal.
  if (info->si_code <= 0) EndAsSignalled(signal_number);
  if (g_filter_removed != 0 || g_fault_handler == nullptr) {
    // No filter: the platform's own handling, once the instruction runs again.
    signal(signal_number, SIG_DFL);
    return;
  }
  Fault fault;
  ReadContext(context, fault);
  fault.exception_code = ExceptionCodeFor(signal_number, info, fault.stack);
  g_fault_handler(fault);
}

}  // namespace

IMGDIR_RUN_PATH void CatchFaultSignals(FaultHandler handler) {
  g_fault_handler = handler;
  g_filter_removed = 0;
  stack_t alternate{};
  alternate.ss_sp = g_alternate_stack;
  alternate.ss_size = sizeof g_alternate_stack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kFaultSignals) sigaction(signal_number, &action, nullptr);
  // A closed pipe or a file size limit shows as a failed write, not as death.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  g_caught = true;
}

bool SetAtStartUp(int signal_number) {
  if (!g_caught) return false;
  for (const int caught : kFaultSignals) {
    if (signal_number == caught) return true;
  }
  return signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

IMGDIR_RUN_PATH void ReleaseFaultSignals() {
  g_filter_removed = 1;
}

}  // namespace imgdir::platform::posix
